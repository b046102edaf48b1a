#include "PlatformSignIn.h"
#include "CredentialPrompt.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace PlatformSignIn {

namespace {

QPointer<CredentialPrompt> &activePrompt()
{
    static QPointer<CredentialPrompt> prompt;
    return prompt;
}

struct Conversation
{
    const char *password = nullptr;
    QStringList messages;
    bool askedForMore = false;
};

void freeReplies(pam_response *replies, int count)
{
    if (!replies)
        return;
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            explicit_bzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// Every hidden prompt gets the password; a module that wants anything else (a visible answer,
// a second factor) cannot be served by a one-field dialog, and the check fails.
extern "C" int conversation(int count, const struct pam_message **messages,
                            struct pam_response **responses, void *data)
{
    auto *talk = static_cast<Conversation *>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !talk || !responses)
        return PAM_CONV_ERR;
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            replies[i].resp = strdup(talk->password ? talk->password : "");
            if (!replies[i].resp) {
                freeReplies(replies, count);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            if (message->msg)
                talk->messages.append(QString::fromLocal8Bit(message->msg).trimmed());
            break;
        default:
            talk->askedForMore = true;
            freeReplies(replies, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

QString pamText(pam_handle_t *handle, int code)
{
    return QString::fromLocal8Bit(pam_strerror(handle, code));
}

}  // namespace

QString userDomain()
{
    return qEnvironmentVariable("USERDOMAIN");
}

bool checkPassword(const QString &service, const QString &accountName, const char *password,
                   QString &errorText)
{
    errorText.clear();
    if (service.isEmpty() || accountName.isEmpty()) {
        errorText = QStringLiteral("no PAM service or no account");
        return false;
    }
    const QByteArray serviceBytes = service.toLocal8Bit();
    const QByteArray accountBytes = accountName.toLocal8Bit();

    Conversation talk;
    talk.password = password;
    const pam_conv conv = {&conversation, &talk};
    pam_handle_t *handle = nullptr;
    int code = pam_start(serviceBytes.constData(), accountBytes.constData(), &conv, &handle);
    if (code != PAM_SUCCESS) {
        errorText = QStringLiteral("PAM cannot start service \"%1\": %2").arg(service, pamText(handle, code));
        if (handle)
            pam_end(handle, code);
        return false;
    }

    QString step = QStringLiteral("authentication");
    code = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (code == PAM_SUCCESS) {
        step = QStringLiteral("account check");
        code = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    }
    if (code == PAM_SUCCESS) {
        // A module may map the name it was given to another account; only the account that
        // was asked for may sign in.
        const void *item = nullptr;
        step = QStringLiteral("account name");
        if (pam_get_item(handle, PAM_USER, &item) != PAM_SUCCESS || !item
            || accountBytes != static_cast<const char *>(item))
            code = PAM_USER_UNKNOWN;
    }
    const bool accepted = code == PAM_SUCCESS;
    if (!accepted) {
        errorText = QStringLiteral("PAM %1 failed for \"%2\": %3").arg(step, accountName, pamText(handle, code));
        if (talk.askedForMore)
            errorText += QStringLiteral(" (a module asked for more than the password)");
        if (!talk.messages.isEmpty())
            errorText += QStringLiteral(" (") + talk.messages.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    pam_end(handle, code);
    return accepted;
}

bool promptForCredentials(WId parentWindow, const QString &accountName, const QString &service,
                          QString &errorText)
{
    errorText.clear();
    QWidget *parent = parentWindow ? QWidget::find(parentWindow) : nullptr;
    if (parent)
        parent = parent->window();
    CredentialPrompt dialog(parent, accountName);
    activePrompt() = &dialog;
    const int result = dialog.exec();
    activePrompt() = nullptr;
    if (result != QDialog::Accepted) {
        dialog.passwordField()->wipe();
        errorText = QStringLiteral("the credential prompt was cancelled");
        return false;
    }
    const bool accepted = checkPassword(service, accountName, dialog.passwordField()->password(), errorText);
    dialog.passwordField()->wipe();
    return accepted;
}

bool isCredentialPromptObject(const QObject *object)
{
    const CredentialPrompt *prompt = activePrompt().data();
    if (!prompt || !object)
        return false;
    if (object->isWindowType())
        return object == prompt->windowHandle();
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == prompt)
            return true;
    }
    return false;
}

}  // namespace PlatformSignIn
