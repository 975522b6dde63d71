// File dialogs shown as QFileDialog, or answered by a responder.
#include "framework/FileDialog.h"

#include <QFileDialog>
#include <QStringList>
#include <sstream>
#include <vector>

#include "framework/MessageBox.h"

namespace {

// Not owned: nothing here deletes it, so a responder has to stay alive until another one, or null,
// is set in its place.
FileDialogResponder* g_responder = nullptr;

// Splits at each bar and keeps empty fields, except that nothing follows a final bar: "A|*.a||"
// gives "A", "*.a" and one empty field.
std::vector<std::string> Fields(const std::string& filter) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(filter);
    while (std::getline(in, field, '|')) fields.push_back(field);
    return fields;
}

// "*.jpg; *.gif" as Qt writes patterns: "*.jpg *.gif"; "*.*" matches every name.
std::string QtPatterns(const std::string& patterns) {
    std::string out;
    std::string pattern;
    std::istringstream in(patterns);
    while (std::getline(in, pattern, ';')) {
        // Only spaces are trimmed, and a blank piece is skipped, so a trailing semicolon adds no
        // pattern.
        const auto first = pattern.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        pattern = pattern.substr(first, pattern.find_last_not_of(' ') - first + 1);
        if (pattern == "*.*") pattern = "*";
        out += (out.empty() ? "" : " ") + pattern;
    }
    return out;
}

// A filter's name without the pattern list it may already show at its end, since the
// dialog shows the patterns it matches after every name.
std::string FilterName(const std::string& name) {
    // For "Still (*.jpg)" the last bracket is at 6 and the last non-space before it at 4, which
    // leaves "Still".
    const auto open = name.rfind('(');
    if (open == std::string::npos || !name.ends_with(')')) return name;
    // With the bracket at 0, open - 1 would wrap round to the largest index. Such a name is
    // returned whole, as is one with only spaces before the bracket, so that no filter loses its
    // name entirely.
    const auto end = name.find_last_not_of(' ', open == 0 ? 0 : open - 1);
    return open == 0 || end == std::string::npos ? name : name.substr(0, end + 1);
}

QString Showing(const FileDialogRequest& r) {
    QFileDialog dialog(r.owner);
    dialog.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(r.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is a negative one: the question is asked only for a save whose flags hold
    // OFN_OVERWRITEPROMPT.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & OFN_OVERWRITEPROMPT) || r.open);
    dialog.setNameFilters(QString::fromStdString(QtNameFilters(r.filter)).split('\n'));
    if (!r.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(r.defaultExtension));
    if (!r.fileName.empty()) dialog.selectFile(QString::fromStdString(r.fileName));
    // An empty string stands for a cancelled dialog; DoModal turns it into IDCANCEL.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

FileDialogResponder* SetFileDialogResponder(FileDialogResponder* responder) {
    FileDialogResponder* previous = g_responder;
    g_responder = responder;
    return previous;
}

std::string QtNameFilters(const std::string& filter) {
    const std::vector<std::string> fields = Fields(filter);
    std::string out;
    // Fields are taken in pairs of description and patterns; a last description without patterns
    // is dropped.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        // An empty description ends the list, as the closing double bar does; later pairs are
        // ignored.
        if (fields[i].empty()) break;
        out += (out.empty() ? "" : "\n") + FilterName(fields[i]) + " (" +
               QtPatterns(fields[i + 1]) + ")";
    }
    return out;
}

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExtension, const char* fileName,
                         unsigned flags, const char* filter, QWidget* owner) {
    request_.open = openFileDialog;
    // A std::string must not be built from a null pointer, so the optional arguments become empty
    // strings.
    request_.defaultExtension = defaultExtension ? defaultExtension : "";
    request_.fileName = fileName ? fileName : "";
    request_.flags = flags;
    request_.filter = filter ? filter : "";
    request_.owner = owner;
}

int CFileDialog::DoModal() {
    std::optional<std::string> chosen;
    if (g_responder) {
        chosen = g_responder->Answer(request_);
    } else {
        const QString path = Showing(request_);
        if (!path.isEmpty()) chosen = path.toStdString();
    }
    // An empty answer from a responder counts as cancelled too. path_ is then left alone, so after
    // an earlier success it still holds that choice.
    if (!chosen || chosen->empty()) return IDCANCEL;
    path_ = *chosen;
    return IDOK;
}
