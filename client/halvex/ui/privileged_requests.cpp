// The privileged requests of the configuration page: one relay at a time, read on the event loop,
// so that a daemon or an authentication prompt that takes its time never holds the window.
#include <QDialog>
#include <QScopedValueRollback>

#include "client/halvex/core/auth_pipe_ipc.h"
#include "client/halvex/core/privileged_reply.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// A quick answer leaves the page as it is; a slow one shows that the page waits.
constexpr std::chrono::milliseconds kShowWaitingAfter{200};
// Requests the deadline ended whose relays still wait for the daemon; the oldest goes first.
constexpr std::size_t kMaxLateRelays = 8;

// The user gave the request up while the password was asked for: the relay never ran.
const QString kGivenUp =
    QStringLiteral("Given up before the administrator password was given: nothing was changed.");

bool is_script_request(const QByteArray& request) {
    return request.startsWith("SCRIPT_GET") || request.startsWith("SCRIPT_SET");
}

}  // namespace

void halvexAppDelegate::ctrlAuthIpcRequest(const QByteArray& request, privileged_done done) {
    if (!isKeyUnlocked()) {
        done(0, {});
        return;
    }
    if (m_alone_mode) {
        // The daemon copy answers on its own pipe, through the reply dispatch.
        done(!m_pipeipc.isClosed() && m_pipeipc.write(request) ? 1 : 0, {});
        return;
    }
    m_privileged_queue.push_back({request, std::move(done)});
    if (!m_timer_privileged_wait.isActive() && !m_privileged_waiting) {
        m_timer_privileged_wait.start(kShowWaitingAfter);
    }
    sendNextPrivilegedRequest();
}

void halvexAppDelegate::sendNextPrivilegedRequest() {
    while (m_auth_pipeipc == nullptr && !m_privileged_queue.empty()) {
        auto* relay = new authPipeIpc(authPipeIpc::request_deadline(), this);
        connect(relay, &authPipeIpc::replied, this, &halvexAppDelegate::privilegedReplied);
        if (relay->create(true, false) && relay->write(m_privileged_queue.front().text) &&
            relay->read()) {
            m_auth_pipeipc = relay;
            connect(relay, &authPipeIpc::relayStarted, this,
                    &halvexAppDelegate::updatePasswordWait);
            updatePasswordWait();
            return;
        }
        delete relay;  // never started or closed: no signal of it is on its way
        answerPrivilegedRequests({}, false);
    }
    if (m_privileged_queue.empty()) {
        showPrivilegedWaiting(false);
    }
}

void halvexAppDelegate::privilegedReplied(const QByteArray& reply) {
    authPipeIpc* relay = m_auth_pipeipc;
    m_auth_pipeipc = nullptr;
    if (relay == nullptr) {
        return;
    }
    const bool given_up = relay->givenUp();
    const QString refusal = given_up ? kGivenUp : relay->refusal();
    if (relay->isClosed()) {
        relay->deleteLater();
    } else {
        keepForLateAnswer(relay);
    }
    answerPrivilegedRequests(reply, !given_up, refusal);
    sendNextPrivilegedRequest();
}

void halvexAppDelegate::answerPrivilegedRequests(const QByteArray& reply, bool relay_started,
                                                 const QString& refusal) {
    {
        // A burst of changes is answered as a whole once its last one is: one alert tells of
        // every refusal, and the settings are read again after all of them were taken.
        const QScopedValueRollback gathering(m_gathering_answers, true);
        const qsizetype earlier = m_held_warning ? m_held_warning->messages.size() : 0;
        answerFrontRequest(reply, relay_started);
        if (!refusal.isEmpty()) {
            // Why polkit did not run the relay says more than what was left undone.
            if (!m_held_warning) {
                m_held_warning = held_warning{m_window.get(), {}};
            }
            m_held_warning->messages.resize(earlier);
            if (!m_held_warning->messages.contains(refusal)) {
                m_held_warning->messages.append(refusal);
            }
        }
    }
    if (m_gathering_answers || !m_privileged_queue.empty()) {
        return;
    }
    if (std::exchange(m_config_wanted, false)) {
        askConfigAgain();
    }
    if (const std::optional<held_warning> warning = std::exchange(m_held_warning, {})) {
        showWarning(warning->over, warning->messages.join(QLatin1Char('\n')));
    }
}

void halvexAppDelegate::answerFrontRequest(const QByteArray& reply, bool relay_started) {
    privileged_request request = std::move(m_privileged_queue.front());
    m_privileged_queue.pop_front();
    const bool parsed = request.text.size() >= 10 && !is_script_request(request.text);
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    const bool answered =
        parsed ? answers_request(
                     std::string_view(request.text.constData(), std::size_t(request.text.size())),
                     text)
               : text.ends_with(kMessageEnd);
    if (answered) {
        int result = 0;
        if (parsed) {
            response_kind kind = RESPONSE_NONE;
            result = m_ipc_protocol.parseDaemonResponse(text, kind);
            utility::instance().printLog(result == 1 ? "Setup configuration successful."
                                                     : "Setup configuration fail.");
        }
        request.done(result, reply);
        return;
    }
    // A relay that never started has no reply to speak of: the alert alone tells.
    if (parsed && relay_started) {
        utility::instance().printLog("Setup configuration fail.");
    }
    // The changes behind an unanswered one would wait for the same daemon, each as long: they
    // end with it, never sent.
    std::deque<privileged_request> behind = std::exchange(m_privileged_queue, {});
    request.done(0, reply);
    for (privileged_request& queued : behind) {
        queued.done(0, {});
    }
}

void halvexAppDelegate::showWarning(QWidget* over, const QString& message) {
    if (m_gathering_answers) {
        if (!m_held_warning) {
            m_held_warning = held_warning{over, {}};
        }
        if (!m_held_warning->messages.contains(message)) {
            m_held_warning->messages.append(message);
        }
        return;
    }
    m_prompt.showAlert(over, alert_style::warning, QStringLiteral("Warning"), message,
                       {QStringLiteral("OK")}, {});
}

// The deadline ended the request, but the daemon may still take it once it answers again: what
// it then holds is asked for on the long-lived channel. The relay's own connection orders that
// after the request.
void halvexAppDelegate::keepForLateAnswer(authPipeIpc* relay) {
    connect(relay, &authPipeIpc::answeredLate, this, [this, relay] {
        std::erase(m_late_relays, relay);
        relay->deleteLater();
        askConfigAgain();
    });
    m_late_relays.push_back(relay);
    if (m_late_relays.size() > kMaxLateRelays) {
        authPipeIpc* oldest = m_late_relays.front();
        m_late_relays.pop_front();
        oldest->disconnect(this);
        oldest->deleteLater();
    }
}

void halvexAppDelegate::dropPrivilegedRequests() {
    m_privileged_queue.clear();
    m_held_warning.reset();
    m_config_wanted = false;
    // Each relay's child is handed to the application, which ends it at quit.
    delete std::exchange(m_auth_pipeipc, nullptr);
    for (authPipeIpc* relay : std::exchange(m_late_relays, {})) {
        delete relay;
    }
    showPrivilegedWaiting(false);
}

void halvexAppDelegate::showPrivilegedWaiting(bool waiting) {
    m_timer_privileged_wait.stop();
    if (waiting == m_privileged_waiting) {
        return;
    }
    m_privileged_waiting = waiting;
    const config_outlets& page = m_ui.config;
    // The page and its sheets take nothing in while a change is on its way; what each control
    // itself allows comes back with them.
    for (QWidget* widget :
         {page.m_view_config, static_cast<QWidget*>(page.m_panel_shutdown_os_options),
          static_cast<QWidget*>(page.m_panel_script_editor)}) {
        widget->setEnabled(!waiting);
        if (waiting) {
            widget->setCursor(Qt::BusyCursor);
        } else {
            widget->unsetCursor();
        }
    }
    updatePasswordWait();
}

}  // namespace valmon::halvex
