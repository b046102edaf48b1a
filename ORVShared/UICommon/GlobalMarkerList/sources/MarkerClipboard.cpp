#include "MarkerClipboard.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

bool exported(const QModelIndex &index)
{
    const int column = index.column();
    return column != 0 && column != 1 && column != 6 && column != 7;
}

// Line breaks stay inside their cell.
QString htmlCell(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return escaped;
}

}  // namespace

bool MarkerClipboard::build(const QAbstractItemModel &model, QModelIndexList selected, QString &header,
                            QString &html, QString &plain)
{
    html.clear();
    plain.clear();
    if (selected.isEmpty())
        return false;
    std::sort(selected.begin(), selected.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });

    html = QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style>");
    if (!header.isEmpty()) {
        header.replace(QStringLiteral("__PATN__"), QCoreApplication::translate("MarkerListTableView", "Patient: "));
        header.replace(QStringLiteral("__PATID__"), QCoreApplication::translate("MarkerListTableView", "Patient ID: "));
        html += QStringLiteral("<p>") + htmlCell(header) + QStringLiteral("</p>");
        plain += header + QLatin1Char('\n');
    }
    html += QStringLiteral("<table><tr><td>");
    QModelIndex previous = selected.first();
    for (int i = 1; i < selected.size(); ++i) {
        const QModelIndex &current = selected.at(i);
        if (exported(previous)) {
            const QString text = model.data(previous, Qt::DisplayRole).toString();
            plain += text;
            html += htmlCell(text);
        }
        if (current.row() == previous.row()) {
            if (exported(previous)) {
                html += QStringLiteral("</td><td>");
                plain += QLatin1Char('\t');
            }
        } else {
            html += QStringLiteral("</td></tr><tr><td>");
            plain += QLatin1Char('\n');
        }
        previous = current;
    }
    if (exported(previous)) {
        const QString text = model.data(previous, Qt::DisplayRole).toString();
        plain += text;
        html += htmlCell(text);
    }
    html += QStringLiteral("</td></tr></table></html>");
    return true;
}
