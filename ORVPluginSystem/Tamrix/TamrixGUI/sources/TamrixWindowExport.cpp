// What leaves the source-localisation window: PNG images of its views and plot, a video of the
// 3-D view over the time line, and the requests to the client to show a time in its EEG.
#include "TamrixWindow.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QXmlStreamWriter>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkOggTheoraWriter.h>
#include <vtkPNGWriter.h>
#include <vtkWindowToImageFilter.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace {

// Any text other than "Seizure", in whatever case, counts as spike mode.
bool isSeizure(const QString &mode)
{
    return mode.compare(QLatin1String("Seizure"), Qt::CaseInsensitive) == 0;
}

// The order is tied to slot_exportViewsAsPNG(): entries 0 to 3 belong to its views array, 4 and 5
// to its plots array.
const char *const prefixes[] = {"/sagittal_", "/coronal_", "/axial_", "/MRI3D_", "/spikePlot_", "/timeFrequencyPlot_"};

// Joins folder, prefix, date and 24-hour time, as in "/out" + "/axial_" + date + "-" + time +
// ".png". The stamp is exact to the second and taken anew for each image, so the files of one
// export can carry different times.
QString stamped(const QString &folder, const char *prefix)
{
    const QDateTime now = QDateTime::currentDateTime();
    return folder + QLatin1String(prefix) + now.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') +
           now.toString(QStringLiteral("hhmmss")) + QStringLiteral(".png");
}

}  // namespace

void TamrixWindow::slot_exportViewsAsPNG()
{
    // The player is halted so that the views do not move on between images; the timer is null
    // until init() has made it.
    const bool wasPlaying = playTimer && playTimer->isActive();
    if (wasPlaying)
        playTimer->stop();
    if (!exportFolderDialog) {
        exportFolderDialog = new (std::nothrow) QFileDialog(nullptr, QString(), QString(), QString());
        if (!exportFolderDialog) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_exportViewsAsPNG - dynamic allocation failed.");
            emit sig_sendGUIError();
            return;
        }
    }
    exportFolderDialog->setFileMode(QFileDialog::Directory);
    exportFolderDialog->setOption(QFileDialog::ShowDirsOnly, true);
    QString folder;
    // A cancelled dialog leaves the folder empty: nothing is written and the player resumes below.
    if (exportFolderDialog->exec() == QDialog::Accepted && !exportFolderDialog->selectedFiles().isEmpty())
        folder = exportFolderDialog->selectedFiles().first();
    if (!folder.isEmpty()) {
        QVTKOpenGLNativeWidget *views[] = {sagital2D, coronal2D, axial2D, mri3D};
        QWidget *plots[] = {spikePlotWidget, timeFrequencyWidget};
        for (int i = 0; i < 6; ++i) {
            // The four views are always exported, but a plot that has not been created is skipped.
            if (i >= 4 && !plots[i - 4])
                continue;
            const QString path = stamped(folder, prefixes[i]);
            if (QFile::exists(path)) {
                QMessageBox question(QMessageBox::Question, tr("Save File"),
                                     tr("%1 already exists. Do you want to override it?").arg(path), QMessageBox::NoButton,
                                     this);
                QPushButton *yes = question.addButton(tr("&Yes"), QMessageBox::YesRole);
                question.addButton(tr("&No"), QMessageBox::NoRole);
                question.setDefaultButton(yes);
                question.exec();
                // Declining skips this image only; the loop goes on with the next one.
                if (question.clickedButton() != yes)
                    continue;
            }
            bool written;
            if (i < 4) {
                // The filter keeps the picture it has read until it is modified, so each view gets
                // a fresh one.
                vtkSmartPointer<vtkWindowToImageFilter> grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
                grab->SetInput(views[i]->renderWindow());
                vtkSmartPointer<vtkPNGWriter> writer = vtkSmartPointer<vtkPNGWriter>::New();
                writer->SetInputConnection(grab->GetOutputPort());
                const QByteArray name = path.toLocal8Bit();
                writer->SetFileName(name.constData());
                writer->Write();
                // Write() returns nothing, so a failure shows only in the error code.
                written = writer->GetErrorCode() == 0;
            } else {
                QWidget *plot = plots[i - 4];
                QImage image(plot->size(), QImage::Format_ARGB32);
                // A new QImage of a given size holds undefined pixels; drawing the window
                // background first covers them.
                plot->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
                // The image counts as saved what still sits in the file's write buffer, and a
                // commit does not report a failure to write that out (a full disk): the flush
                // does. Written beside the name, a failed image leaves an earlier file as it was.
                QSaveFile file(path);
                written = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.flush() && file.commit();
            }
            if (!written) {
                qCritical().noquote() << QStringLiteral("TamrixWindow::slot_exportViewsAsPNG() - Error writing file: ") +
                                             path;
                QMessageBox::critical(this, tr("Export error"), tr("File not successfully written."), QMessageBox::Ok);
                // The player stays stopped after a failed export; its button shows it so, instead
                // of staying pressed over a time line that no longer moves.
                if (wasPlaying)
                    btnplaytime->setChecked(false);
                return;
            }
        }
    }
    if (wasPlaying)
        playTimer->start(playTimer->interval());
}

void TamrixWindow::slot_recordTimeButtonPressed()
{
    // The 3-D view over the time line as an Ogg Theora video, one frame per second.
    const QString path = QFileDialog::getSaveFileName(this, tr("Choose filename and export location"), QString(),
                                                      tr("Ogg-Video-Files (*.ogv)"));
    if (path.isEmpty())
        return;
    vtkSmartPointer<vtkWindowToImageFilter> grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
    grab->SetInput(mri3D->renderWindow());
    vtkSmartPointer<vtkOggTheoraWriter> writer = vtkSmartPointer<vtkOggTheoraWriter>::New();
    const QByteArray name = path.toUtf8();
    writer->SetFileName(name.constData());
    writer->SetInputConnection(grab->GetOutputPort());
    writer->SetRate(1);
    writer->SetQuality(2);
    // Bounds the recording by the current step and the number of frames: from step 3 of 10 the
    // loop writes steps 3 to 9, seven frames, unless it is stopped.
    QProgressDialog progress(tr("Write Video...\n\n Press \"Stop Recording\" if you do not want to record until the end "
                                "of the timeline"),
                             tr("Stop Recording"), timeIndex, framesAvailable, this);
    progress.setWindowTitle(tr("Write Video..."));
    progress.setWindowModality(Qt::WindowModal);
    writer->Start();
    for (int i = timeIndex; i < framesAvailable; ++i) {
        // For a modal progress dialog setValue() also processes pending events, which is how a
        // click on the stop button gets noticed inside this loop.
        progress.setValue(i);
        // Moving the slider triggers slot_timeChanged() through the connection made in init(), so
        // the view changes before the frame is grabbed.
        slidertime->setValue(i);
        // Without this the filter would hand out its first picture again for every frame.
        grab->Modified();
        writer->Write();
        // Tested after the write, so the frame of the current step is still part of the video.
        if (progress.wasCanceled())
            break;
    }
    // Also reached after a stop, since the loop is left by break; the writer completes the file
    // here, so a shortened video is finished too.
    writer->End();
    playTimer->stop();
    slidertime->setValue(timeIndex);
}

// Turns a time step into the XML request for the client. An empty result means that there is no
// valid time, and callers must test for it before sending.
QString TamrixWindow::goToRequest(qint32 index, bool comeToFront) const
{
    using namespace boost::posix_time;
    if (selectionBegin.is_not_a_date_time())
        return QString();
    // A step is one processing cycle of the core in seizure mode (a quarter of a second at
    // 256 Hz) and one sample in spike mode.
    qint64 micro;
    if (isSeizure(calculationMode))
        micro = qint64(std::llround(double(index) * TimeFrequencyPlot::slotSeconds(samplesPerSecond) * 1000000.0));
    else
        micro = samplesPerSecond > 0.0 ? qint64(std::trunc(double(index) * 1000000.0 / samplesPerSecond)) : 0;
    // Whole seconds and the remainder are added separately: 1250000 microseconds become 1 second
    // and 250000 microseconds.
    const ptime time = selectionBegin + seconds(long(micro / 1000000)) + microseconds(micro % 1000000);
    if (time.is_not_a_date_time())
        return QString();
    QString text = QString::fromStdString(to_iso_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    // The text arrives as YYYYMMDD HHMMSS with an optional fraction. Each insert position counts
    // the characters already put in, so the order matters: 4 and 7 give YYYY-MM-DD, then 13 and 16
    // give HH:MM:SS.
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // Written by an XML writer, the time as text.
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Tamrix"));
    writer.writeTextElement(QStringLiteral("GoTo"), text);
    writer.writeTextElement(QStringLiteral("ComeToFront"), comeToFront ? QStringLiteral("true") : QStringLiteral("false"));
    writer.writeEndElement();
    // The header promises UTF-8 while the text is still a QString, so it has to be encoded that
    // way when it is sent.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + xml;
}

// Sends the current time to the client without asking it to come to the front;
// slot_jumpToEEGPressed() is the variant that does.
void TamrixWindow::jumpInTime()
{
    if (selectionBegin.is_not_a_date_time())
        return;
    // A missing selection has already returned quietly above, so an empty request here is a real
    // failure and is reported.
    const QString request = goToRequest(timeIndex, false);
    if (request.isEmpty()) {
        qCritical().noquote() << QStringLiteral("jumpInTime -> not a date time");
        emit sig_sendGUIError();
        return;
    }
    emit sig_sendGoTo(request);
}

void TamrixWindow::slot_jumpToEEGPressed()
{
    if (selectionBegin.is_not_a_date_time())
        return;
    const QString request = goToRequest(timeIndex, true);
    if (request.isEmpty()) {
        qCritical().noquote() << QStringLiteral("jumpInTime -> not a date time");
        emit sig_sendGUIError();
        return;
    }
    emit sig_sendGoTo(request);
}
