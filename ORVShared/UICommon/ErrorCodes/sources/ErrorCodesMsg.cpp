/*
 * Turns a numeric error code into one message box and, for some codes, a reset signal. A static
 * table gives each code its kind of box, its texts and the way the detail is shown.
 * showErrorMessage looks the row up, builds title and text from it and hands them to a presenter;
 * critical boxes pass through showCriticalMessage first, which may append the detail. The
 * presenter is one function object shared by the whole process, by default Qt's own message boxes,
 * and setBoxPresenter swaps it. The signal goes out only after the presenter has returned.
 */
#include "ErrorCodesMsg.h"

#include <QCoreApplication>
#include <QWidget>

#include <vector>

namespace {

// None stands for codes that are listed yet show nothing: showErrorMessage leaves before it
// touches the row's title and texts, which are null there. The other three select the icon, and
// only Critical takes the path on which a detail can be appended.
enum class Box { None, Critical, Information, Warning };

// How a detail (the error text of the failing operation) reaches the box.
enum class Detail {
    NotShown,          // the plain text only
    InText,            // the text with its own suffix, the detail in place of %1
    Appended,          // on its own line after "ErrorMessage: "
    TextThenAppended,  // a text that ends in " Error message: ", then appended
    IsTheText,         // the detail is the whole text, untranslated
};

// One entry of the table, filled by position, so the initialisers must keep the order of these
// fields. The text pointers refer to string literals, which live as long as the program, so a row
// owns none of them.
struct CatalogueRow {
    // Codes that share this row, for example 856 and 862. The first row that lists a code wins, so
    // repeating a code further down the table would have no effect.
    std::vector<int> codes;
    Box box;
    const char *title;
    // Shown when there is no detail, or when the detail is appended or left out. It is null only
    // where the detail is the whole text or where no box appears.
    const char *text;
    // Needed by InText and TextThenAppended, and used there only when the caller passed a detail;
    // rows of the other kinds leave it null.
    const char *textWithDetail;
    // Must suit the box: Appended and TextThenAppended belong to Critical rows only, because the
    // information and warning branches of showErrorMessage do not hand the appended part on. A
    // Warning row with Appended would show its text and silently drop the detail.
    Detail detail;
    // Whether sig_resetErrorCodes follows the box. It is set for 100 to 104 and for 810, and for
    // no other row.
    bool reset;
};

// All texts are translated in the context "ErrorCodesMsg". A text with a detail is one
// translatable unit, so that translators can place the detail.
const std::vector<CatalogueRow> &catalogue()
{
    // Built on the first call and kept until the program ends, so the references that rowFor hands
    // out stay valid. QT_TRANSLATE_NOOP only marks a literal for the translation tools; the lookup
    // happens when a box is shown, so a translator installed later still takes effect.
    // Neighbouring literals are joined into one string before it is used as the lookup key. A
    // changed wording therefore has to be repeated in the variant with detail and in the
    // translation files, or the box falls back to the source text.
    static const std::vector<CatalogueRow> rows = {
        {{100}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "An error occured.\nThe file could not be loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "An error occured.\nThe file could not be loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, true},
        {{101}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different sampling rates and could therefore not be loaded.\nPlease select files with the same sampling rate."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different sampling rates and could therefore not be loaded.\nPlease select files with the same sampling rate." " \n\nError message: \n%1"),
         Detail::InText, true},
        {{102}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different reference electrodes and could therefore not be loaded.\nPlease select files with the same reference electrode."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different reference electrodes and could therefore not be loaded.\nPlease select files with the same reference electrode." " \n\nError message: \n%1"),
         Detail::InText, true},
        {{103}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "This file could not be opened, because it has to many channels. Only files with up to 260 channels are supported."),
         nullptr,
         Detail::Appended, true},
        {{104}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "PAUSE mode of MobergCNS has been detected for this recording.\nPAUSE and RESUME modes of Moberg are not supported by quorvex."),
         nullptr,
         Detail::Appended, true},
        {{200}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter. \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter. \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{202}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter - filter could not be applied to data \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter - filter could not be applied to data \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{210}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage. \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage. \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{211}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage - Error during loading montages \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage - Error during loading montages \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{220}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from buffer error - \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from buffer error - \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{230}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: failed to create Clarvo object."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: failed to create Clarvo object." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{231}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: invalid sampling rate."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: invalid sampling rate." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{232}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: Reference electrode is undefined."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: Reference electrode is undefined." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{233}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: Clarvo-API call returned error."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: Clarvo-API call returned error." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{234}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: logical error."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo: logical error." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{240}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data in downsampling error - \nData was not loaded successfully."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data in downsampling error - \nData was not loaded successfully." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{300}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Pluginmanager stopped "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Pluginmanager has stopped working, caused by an internal error."),
         nullptr,
         Detail::Appended, false},
        {{400}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram Plot exception caught "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis caught an exception."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis caught an exception. Error message: "),
         Detail::TextThenAppended, false},
        {{401}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram Plot calculation "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis stopped due a critical error."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis stopped due a critical error. Error message: "),
         Detail::TextThenAppended, false},
        {{402}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration reported an critical error."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration reported an critical error. Error message: "),
         Detail::TextThenAppended, false},
        {{403}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI reported an critical error."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI reported an critical error. Error message: "),
         Detail::TextThenAppended, false},
        {{810}, Box::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "None of the channels in the current recording is matching the selected montage. \nPlease select another montage in the montage list."),
         nullptr,
         Detail::NotShown, true},
        {{820}, Box::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording." " \n\nError message: \n%1"),
         Detail::InText, false},
        {{821}, Box::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "The loaded recording seems to be below BSF Format Version 1.04. It contains no information about the channel labels and channel types. The file will be opened with syntetic labels.\n\nAll plugins are disabled for this file and cannot be started. "),
         nullptr,
         Detail::NotShown, false},
        {{822}, Box::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         nullptr,
         nullptr,
         Detail::IsTheText, false},
        {{830}, Box::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo is inactive because all channels in the data-source are no EEG channels or have non-standard EEG electrode labels. \nClarvo requires standard EEG electrode names."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarvo is inactive because all channels in the data-source are no EEG channels or have non-standard EEG electrode labels. \nClarvo requires standard EEG electrode names." " \nError message: \n%1"),
         Detail::InText, false},
        {{840}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another recording."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another recording." "  \n\nError message: \n%1"),
         Detail::InText, false},
        {{850}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface error"),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Unable to connect to Dorirazedud. Plugins cannot be started. "),
         nullptr,
         Detail::NotShown, false},
        {{851}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface error"),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Unable to disconnect from Dorirazedud."),
         nullptr,
         Detail::NotShown, false},
        {{852}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface"),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Plugin can not be started. Please check if you are connected to Dorirazedud. "),
         nullptr,
         Detail::NotShown, false},
        {{853}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface"),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Could not retrieve plugin information. Please check if you are connected to Dorirazedud. "),
         nullptr,
         Detail::NotShown, false},
        {{856, 857, 859, 860, 861, 862}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface"),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Calling the ORVInterface failed. Plugin has stopped."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Calling the ORVInterface failed. Plugin has stopped." "  \n\nError message: \n%1"),
         Detail::InText, false},
        {{863}, Box::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Plugin "),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Calling the ORVInterface failed. Plugin has stopped."),
         QT_TRANSLATE_NOOP("ErrorCodesMsg", "ORVInterface - Calling the ORVInterface failed. Plugin has stopped." "  \n\nError message: \n%1"),
         Detail::InText, false},
        {{831, 832, 864, 865, 866}, Box::None, nullptr,
         nullptr,
         nullptr,
         Detail::NotShown, false},
    };
    return rows;
}

// Fallback for codes that the table does not list, such as 201 or 858. It stays outside the
// catalogue because its code list is empty and the search could never match it.
const CatalogueRow &unlistedCodeRow()
{
    // The detail goes on its own line below the text, so a caller that passes one still gets it on
    // screen for an unknown code. No reset signal follows this box.
    static const CatalogueRow row = {
        {}, Box::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Critical error "),
        QT_TRANSLATE_NOOP("ErrorCodesMsg", "Something went terribly wrong. The application will be terminated."),
        nullptr,
        Detail::Appended, false};
    return row;
}

// Never fails: the result is a table row or the fallback, both static, so the caller may keep the
// reference without copying and needs no null check.
const CatalogueRow &rowFor(int code)
{
    // A plain search in table order, which is enough for a few dozen rows looked up once per
    // message. Code 860 is found as the fourth entry of the row that starts with 856; code 858
    // passes every row and ends at the fallback.
    for (const CatalogueRow &row : catalogue()) {
        for (int listed : row.codes) {
            if (listed == code) return row;
        }
    }
    return unlistedCodeRow();
}

// The context has to be the same string as in the QT_TRANSLATE_NOOP marks of the table; with
// another one no translation would be found and the source text would be shown. Called for each
// box anew, so nothing translated is cached.
QString translated(const char *text)
{
    return QCoreApplication::translate("ErrorCodesMsg", text);
}

// The default presenter. Qt's static message box functions are modal and return only when the user
// has closed the box, so showErrorMessage waits here. The box has a single OK button, and the
// answer is not needed.
void messageBoxPresenter(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    switch (icon) {
    case QMessageBox::Critical:
        QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        break;
    case QMessageBox::Warning:
        QMessageBox::warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        break;
    // Takes every icon other than Critical and Warning, so a presenter call with a further icon
    // value still shows a box, as information.
    default:
        QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        break;
    }
}

// Returns a reference to the one stored presenter, so that setBoxPresenter can assign through it.
// As a local static it is set to the default on first use, whichever caller comes first.
ErrorCodesMsg::BoxPresenter &boxPresenter()
{
    static ErrorCodesMsg::BoxPresenter presenter = messageBoxPresenter;
    return presenter;
}

}  // namespace

ErrorCodesMsg::ErrorCodesMsg(QObject *parent) : QObject(parent) {}

// Replaces the presenter for all instances, since the stored one belongs to no object. The caller
// gets the former presenter back and can restore it later by passing it in again.
ErrorCodesMsg::BoxPresenter ErrorCodesMsg::setBoxPresenter(BoxPresenter presenter)
{
    // Copied before the assignment below overwrites it; otherwise the caller would get the new
    // presenter back.
    BoxPresenter previous = boxPresenter();
    // An empty function object stands for the default presenter. Storing it as it is would make
    // the next message throw std::bad_function_call, so the stored presenter is kept callable.
    boxPresenter() = presenter ? std::move(presenter) : BoxPresenter(messageBoxPresenter);
    return previous;
}

// Works in three steps: find the row, build the text in the way its detail setting asks for, then
// present it in the row's box. An empty detail counts as no detail.
void ErrorCodesMsg::showErrorMessage(int code, QWidget *parent, const QString &detail)
{
    const CatalogueRow &row = rowFor(code);
    // Codes 831, 832 and 864 to 866 end here, with neither box nor signal. They have to be listed
    // for that: without their row they would reach the fallback and show a critical box.
    if (row.box == Box::None) return;

    const QString title = translated(row.title);
    QString text;
    // Only the rows whose detail is appended hand it on; for the others it is already in the
    // text or not shown, so every box shows it at most once.
    QString detailToAppend;
    switch (row.detail) {
    case Detail::NotShown:
        text = translated(row.text);
        break;
    case Detail::InText:
        // Without a detail the shorter text is used, so no heading stands above an empty space.
        // Code 231 with the detail "0 Hz" gives "Clarvo: invalid sampling rate.", an empty line,
        // "Error message:" and then "0 Hz". arg() does not scan what it has inserted, so a percent
        // sign in the detail stays as it is.
        text = detail.isEmpty() ? translated(row.text) : translated(row.textWithDetail).arg(detail);
        break;
    case Detail::Appended:
        text = translated(row.text);
        detailToAppend = detail;
        break;
    case Detail::TextThenAppended:
        // Only the lead-in comes from the row; showCriticalMessage adds the detail on the next
        // line. With an empty detail the variant without the lead-in is taken, so the text does
        // not end in a dangling colon.
        text = detail.isEmpty() ? translated(row.text) : translated(row.textWithDetail);
        detailToAppend = detail;
        break;
    case Detail::IsTheText:
        // Used by code 822, whose row has no text of its own, so the caller has to supply a detail
        // or the box stays blank.
        text = detail;
        break;
    }

    switch (row.box) {
    case Box::Critical:
        showCriticalMessage(parent, detailToAppend, title, text);
        break;
    case Box::Information:
        boxPresenter()(QMessageBox::Information, parent, title, text);
        break;
    case Box::Warning:
        boxPresenter()(QMessageBox::Warning, parent, title, text);
        break;
    case Box::None:
        break;
    }

    // Comes last on purpose of order: with the default presenter the user has already closed the
    // box when receivers of the signal run, and a directly connected receiver finishes before this
    // method returns.
    if (row.reset) emit sig_resetErrorCodes();
}

// Expects a title and a text that are already translated, and adds the detail only if there is
// one. The detail itself is never translated.
void ErrorCodesMsg::showCriticalMessage(QWidget *parent, const QString &detail, const QString &title,
                                        const QString &text)
{
    QString fullText = text;
    // For code 300 and the detail "timeout" the box shows the plugin manager text and, on the next
    // line, "ErrorMessage: timeout". The label is translated apart from the text, so one
    // translation serves every row that appends.
    if (!detail.isEmpty()) fullText += QLatin1Char('\n') + tr("ErrorMessage: ") + detail;
    boxPresenter()(QMessageBox::Critical, parent, title, fullText);
}

// The class is declared in header/, which automoc does not scan on its own.
#include "moc_ErrorCodesMsg.cpp"
