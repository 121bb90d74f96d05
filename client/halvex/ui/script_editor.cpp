// The shutdown-script editor: the script travels caret-escaped inside SCRIPT_GET and SCRIPT_SET.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/script_lines.h"
#include "common/caret_escape.h"
#include "common/script_limits.h"
#include "common/unreadable_script.h"

namespace valmon::halvex {

namespace {

constexpr std::string_view kGetHeader = "SCRIPT_GET\n";

// Caret escaping puts "^" before every newline of a script: any other newline belongs to
// something that is not the script, such as a message after the reply.
bool escaped_form(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '^') {
            return false;
        }
    }
    return true;
}

// The body of exactly one SCRIPT_GET reply, between its name line and its empty line; nullopt
// for anything else (no reply, a refusal).
std::optional<std::string_view> body_of(const QByteArray& reply) {
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    if (!text.starts_with(kGetHeader) || !text.ends_with("\n\n") ||
        text.size() < kGetHeader.size() + 2) {
        return std::nullopt;
    }
    return text.substr(kGetHeader.size(), text.size() - kGetHeader.size() - 2);
}

// The script of a well-formed SCRIPT_GET reply, as its bytes; nullopt for anything else (also
// a reply with more glued to it, and one telling that the daemon could not read the script).
std::optional<std::string> script_of(const QByteArray& reply) {
    const std::optional<std::string_view> escaped = body_of(reply);
    if (!escaped || !escaped_form(*escaped)) {
        return std::nullopt;
    }
    std::string script;
    remove_escape_char(*escaped, script);
    return script;
}

// Why the daemon could not send the script whole, as the alert tells it.
constexpr std::pair<script_unreadable, const char*> kUnreadableReasons[] = {
    {script_unreadable::too_large, "it is larger than the 1 MiB the daemon reads"},
    {script_unreadable::not_regular, "its path holds something other than a regular file"},
    {script_unreadable::nul_byte, "it holds a NUL byte, which the editor cannot keep"},
    {script_unreadable::read_error, "the daemon could not read it"},
};

// Why the script did not arrive, as the alert tells it.
QString unread_warning(const QByteArray& reply) {
    const std::optional<std::string_view> body = body_of(reply);
    const std::optional<script_unreadable> why = body ? unreadable_script(*body) : std::nullopt;
    for (const auto& [reason, text] : kUnreadableReasons) {
        if (why == reason) {
            return QStringLiteral(
                       "The shutdown script could not be read whole: %1. It cannot be "
                       "edited here and is left as it is.")
                .arg(QLatin1String(text));
        }
    }
    return QStringLiteral("The shutdown script could not be read.");
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A script as the editor holds it: its text, and a leading byte-order mark kept aside, which the
// conversion to text would drop.
struct editable_script {
    std::string mark;
    QString text;
};

// The script as text that saving turns back into the same bytes; nothing for a script that is
// not UTF-8 (Latin-1, an encoded surrogate, an overlong form), which could only be shown changed.
std::optional<editable_script> editable(std::string_view script) {
    editable_script form;
    if (script.starts_with(kByteOrderMark)) {
        form.mark = kByteOrderMark;
        script.remove_prefix(kByteOrderMark.size());
    }
    const QByteArray bytes(script.data(), qsizetype(script.size()));
    form.text = QString::fromUtf8(bytes);
    if (form.text.toUtf8() != bytes) {
        return std::nullopt;
    }
    return form;
}

bool stored(const QByteArray& reply) {
    return reply == QByteArrayLiteral("SCRIPT_SET\nerror_id=1\n\n");
}

}  // namespace

void halvexAppDelegate::openScriptEditSheet() {
    ctrlAuthIpcRequest(QByteArray(kGetHeader.data(), qsizetype(kGetHeader.size())) + "\n",
                       [this](int, const QByteArray& reply) { showScriptEditSheet(reply); });
}

void halvexAppDelegate::showScriptEditSheet(const QByteArray& reply) {
    const std::optional<std::string> script = script_of(reply);
    const std::optional<editable_script> form = script ? editable(*script) : std::nullopt;
    auto& editor = *m_ui.config.m_scrollview_script_editor;
    show_script(editor, form ? form->text : QString::fromStdString(script.value_or("")));
    // Without the stored script as it is, saving could only overwrite it with something else.
    m_script_loaded = form && script_text(editor) == form->text;
    m_script_mark = form ? form->mark : std::string{};
    editor.setReadOnly(!m_script_loaded);
    m_ui.config.m_button_save_script->setEnabled(m_script_loaded);
    m_ui.config.m_panel_script_editor->open();
    if (!script) {
        showWarning(m_ui.config.m_panel_script_editor, unread_warning(reply));
    } else if (!m_script_loaded) {
        showWarning(m_ui.config.m_panel_script_editor,
                    QStringLiteral("The shutdown script is not UTF-8 text and cannot be shown "
                                   "without changing it. It can be read here, not saved."));
    }
}

void halvexAppDelegate::saveScriptEditSheet() {
    if (!m_script_loaded) {
        return;
    }
    const QString text = script_text(*m_ui.config.m_scrollview_script_editor);
    const std::string script = m_script_mark + text.toStdString();
    // Up to the size the daemon reads and sends, in bytes: its request then fits however
    // escaping grows it, and the daemon can send it back.
    if (script.size() > kMaxScriptSize) {
        m_prompt.showAlert(
            m_ui.config.m_panel_script_editor, alert_style::critical, QStringLiteral("Warning"),
            QStringLiteral("Script command is out of range, please reduce command size."),
            {QStringLiteral("OK")}, {});
        return;
    }
    std::string request{kScriptSetHeader};
    add_escape_char(script, request);
    request += kMessageEnd;
    ctrlAuthIpcRequest(QByteArray::fromStdString(request), [this](int, const QByteArray& reply) {
        if (!stored(reply)) {
            refuseSetting(0, [] {});
            return;
        }
        m_ui.config.m_panel_script_editor->done(QDialog::Accepted);
    });
}

void halvexAppDelegate::cancelScriptEditSheet() {
    m_ui.config.m_panel_script_editor->done(QDialog::Rejected);
}

}  // namespace valmon::halvex
