// lumireg's commands: query, set, delete, import and export over the settings store.
#include "lumireg/lumireg_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "lumireg/key_contents.h"
#include "lumireg/key_name.h"
#include "lumireg/reg_file.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/ascii_case.h"
#include "platform/bounded_read.h"
#include "platform/registry/RegistryTransaction.h"
#include "platform/write_all.h"

namespace {

// Runs one command line against the registry and turns its outcome into an exit status. RunLumireg
// looks the first word up in the Commands table, has Split sort the rest into Words, and calls the
// handler with a Context holding both output streams. Handlers check their words before they touch
// the store, then return through Usage, Failed or kExitOk. Import parses its whole file into
// changes before applying them inside transactions; Export gathers its whole text inside a
// transaction and writes the file afterwards.
const char* const kUsage =
    "usage: lumireg query KEY [--value NAME]\n"
    "       lumireg set KEY NAME --type REG_SZ|REG_DWORD --data DATA\n"
    "       lumireg delete KEY [--value NAME]\n"
    "       lumireg import FILE.reg\n"
    "       lumireg export KEY FILE.reg\n"
    "KEY starts with HKLM\\ or HKEY_LOCAL_MACHINE\\, HKCU\\ or HKEY_CURRENT_USER\\.\n"
    "NAME \"\" is the key's default value. DATA of a REG_DWORD is decimal or 0x hex.\n";

// A command's words: positional ones in order, and --option values by name.
struct Words {
    std::vector<std::string> positional;
    // The names keep their dashes, so handlers look up "--value" and not "value".
    std::map<std::string, std::string> options;
};

// Both members that report a problem also return the exit status for it, so a handler can end with
// a single return statement. The streams belong to RunLumireg's caller and must outlive the
// Context.
struct Context {
    std::ostream& out;
    std::ostream& err;

    int Usage(const std::string& why) {
        err << "lumireg: " << why << '\n' << kUsage;
        return kExitUsage;
    }
    int Failed(const std::string& why) {
        err << "lumireg: " << why << '\n';
        return kExitFailed;
    }
};

// The words of query, set and delete: exactly count positional ones, the first a KEY read
// into name, and no option but those allowed. Returns kExitOk, or the usage error's status.
int ReadKeyWords(Context& c, const Words& w, std::size_t count, const std::string& takes,
                 std::initializer_list<std::string_view> allowed, std::optional<KeyName>& name) {
    // This check must come before positional[0] is read below, since a command given no words has
    // no such element.
    if (w.positional.size() != count) return c.Usage(takes);
    for (const auto& [option, _] : w.options)
        if (std::find(allowed.begin(), allowed.end(), option) == allowed.end())
            return c.Usage("unknown option " + option);
    name = ParseKeyName(w.positional[0]);
    if (!name) return c.Usage("not a key name: " + w.positional[0]);
    return kExitOk;
}

// Starts at 1 because args[0] is the command itself. An option takes the next word whatever it
// looks like, so "--value --x" gives the option --value the data "--x". An option given twice
// keeps its last value. Which options make sense is left to each handler.
std::optional<Words> Split(const std::vector<std::string>& args, std::string* why) {
    Words words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            words.positional.push_back(args[i]);
            continue;
        }
        // An option in last place has no word after it; without this test args[i + 1] would read
        // past the end.
        if (i + 1 == args.size()) {
            *why = args[i] + " needs a value";
            return std::nullopt;
        }
        words.options[args[i]] = args[i + 1];
        ++i;
    }
    return words;
}

// Closes a key when the command is done with it.
class Key {
public:
    // The handle stays null until an open or create call fills it, so leaving early before such a
    // call closes nothing.
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // Use it for one open call per Key: a second would overwrite the first handle without closing
    // it.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::string HexBytes(const std::string& data) {
    std::string digits;
    char byte[3];
    for (const char c : data) {
        // The cast keeps bytes from 0x80 up from being widened as negative numbers. Where char is
        // signed, 0x80 would otherwise print as FFFFFF80 and be cut to FF by the three-byte
        // buffer.
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        digits += byte;
    }
    return digits;
}

// A type without a case here is shown by its number, so type 7 prints as REG_7 and a query can
// still list the value.
std::string TypeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        default:
            return "REG_" + std::to_string(type);
    }
}

// One line of a query: the name, the type and the data as people read them: texts up to
// their NUL, 4-byte numbers in hex, anything else as hex bytes.
std::string Describe(const RegValue& value) {
    std::string data;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        // Data without a NUL is shown whole: find then returns npos, which substr takes as "to the
        // end".
        data = value.data.substr(0, value.data.find('\0'));
    } else if (const std::optional<DWORD> number = DwordOf(value)) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "0x%x", *number);
        data = digits;
    } else {
        data = HexBytes(value.data);
    }
    const std::string name = value.name.empty() ? "(Default)" : value.name;
    return "    " + name + "    " + TypeName(value.type) + "    " + data;
}

// The listing is built in memory and printed at the end, so a query that fails writes nothing to
// out. With --value it holds the key's line and the matching value; without it, all values and
// then the full names of the direct subkeys.
int Query(Context& c, const Words& w) {
    std::optional<KeyName> name;
    // kExitOk is 0, so this branch is taken just when ReadKeyWords has already reported a usage
    // error.
    if (const int usage = ReadKeyWords(c, w, 1, "query takes one KEY", {"--value"}, name))
        return usage;
    Key key;
    if (const LONG status = RegOpenKeyExA(name->root, name->path.c_str(), 0, KEY_READ, key.Out());
        status != ERROR_SUCCESS)
        return c.Failed(FullKeyName(*name) + ": " + ResultText(status));
    std::vector<RegValue> values;
    std::vector<std::string> subkeys;
    LONG status = ReadValues(key.Get(), &values);
    if (status == ERROR_SUCCESS) status = ReadSubkeys(key.Get(), &subkeys);
    if (status != ERROR_SUCCESS) return c.Failed(FullKeyName(*name) + ": " + ResultText(status));

    const auto only = w.options.find("--value");
    std::ostringstream text;
    text << FullKeyName(*name) << '\n';
    bool found = false;
    for (const RegValue& value : values) {
        if (only != w.options.end() && !EqualsIgnoringCase(value.name, only->second)) continue;
        text << Describe(value) << '\n';
        found = true;
    }
    if (only != w.options.end()) {
        // A value that was asked for and is not there is a failure with status 1, so scripts can
        // test for it.
        if (!found)
            return c.Failed(FullKeyName(*name) + ": no value named \"" + only->second + "\"");
    } else {
        text << '\n';
        for (const std::string& subkey : subkeys)
            text << FullKeyName(*name) << '\\' << subkey << '\n';
    }
    c.out << text.str();
    return kExitOk;
}

// Reads REG_DWORD data from the command line and returns the bytes to store, or nothing if the
// text is not a number that fits 32 bits.
std::optional<std::string> DwordBytes(const std::string& text) {
    // strtoull accepts a sign and wraps a negative number round to a large one, so signs are
    // turned away first.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x10 gives 16 and 10 gives 10. For 12abc, end stops
    // at the a and the next line refuses the text.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFull) return std::nullopt;
    return DwordData(static_cast<DWORD>(number));
}

int Set(Context& c, const Words& w) {
    std::optional<KeyName> name;
    if (const int usage =
            ReadKeyWords(c, w, 2, "set takes KEY and NAME", {"--type", "--data"}, name))
        return usage;
    const auto type = w.options.find("--type");
    const auto data = w.options.find("--data");
    if (type == w.options.end() || data == w.options.end())
        return c.Usage("set needs --type and --data");
    // Starts out as a REG_SZ, whose stored data includes the closing NUL: the text abc becomes 4
    // bytes. The REG_DWORD branch replaces the whole value.
    RegValue value{w.positional[1], REG_SZ, data->second + '\0'};
    if (type->second == "REG_DWORD") {
        const auto bytes = DwordBytes(data->second);
        if (!bytes) return c.Usage("REG_DWORD data must be a number from 0 to 4294967295");
        value = {w.positional[1], REG_DWORD, *bytes};
    } else if (type->second != "REG_SZ") {
        return c.Usage("--type must be REG_SZ or REG_DWORD");
    }
    Key key;
    // The type and data have been checked by now, so a usage error does not leave a new key
    // behind. A key that already exists is simply opened.
    LONG status = RegCreateKeyExA(name->root, name->path.c_str(), 0, "", REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE, nullptr, key.Out(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(key.Get(), value.name.c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(value.data.data()),
                                static_cast<DWORD>(value.data.size()));
    if (status != ERROR_SUCCESS) return c.Failed(FullKeyName(*name) + ": " + ResultText(status));
    return kExitOk;
}

int Delete(Context& c, const Words& w) {
    std::optional<KeyName> name;
    if (const int usage = ReadKeyWords(c, w, 1, "delete takes one KEY", {"--value"}, name))
        return usage;
    const auto only = w.options.find("--value");
    if (only != w.options.end()) {
        Key key;
        LONG status = RegOpenKeyExA(name->root, name->path.c_str(), 0, KEY_SET_VALUE, key.Out());
        // A missing value is reported as a failure here, whereas Apply counts it as done during an
        // import.
        if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.Get(), only->second.c_str());
        if (status != ERROR_SUCCESS)
            return c.Failed(FullKeyName(*name) + " \"" + only->second +
                            "\": " + ResultText(status));
        return kExitOk;
    }
    // Tested after the --value branch, so a value held directly by a root key can still be
    // deleted, but not the root itself.
    if (name->path.empty()) return c.Usage("a root key cannot be deleted");
    // The whole tree goes in one transaction, or none of it.
    RegistryTransaction group(name->root);
    LONG status = group.Status();
    // The transaction must be open before the first deletion, and any failure returns without
    // reaching Commit.
    if (status == ERROR_SUCCESS) status = DeleteKeyTree(name->root, name->path);
    if (status == ERROR_SUCCESS) status = group.Commit();
    if (status != ERROR_SUCCESS) return c.Failed(FullKeyName(*name) + ": " + ResultText(status));
    return kExitOk;
}

// Carries out one change from a .reg file. It opens no transaction of its own and relies on Import
// having opened one for the change's root.
LONG Apply(const RegChange& change) {
    const char* path = change.key.path.c_str();
    if (change.kind == RegChange::DeleteKey) {
        const LONG status = DeleteKeyTree(change.key.root, change.key.path);
        // A key that is already gone is what the file asked for, so importing the same file twice
        // does not fail on its [-key] lines.
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    Key key;
    // Deleting a key has returned above, since this call would create the very key to be removed.
    // For values it normally just opens the key, which the section's own [key] line has created.
    LONG status = RegCreateKeyExA(change.key.root, path, 0, "", REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS || change.kind == RegChange::CreateKey) return status;
    const RegValue& value = change.value;
    if (change.kind == RegChange::DeleteValue) {
        status = RegDeleteValueA(key.Get(), value.name.c_str());
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    return RegSetValueExA(key.Get(), value.name.c_str(), 0, value.type,
                          reinterpret_cast<const BYTE*>(value.data.data()),
                          static_cast<DWORD>(value.data.size()));
}

// The .reg file whole, within kMaxRegFileBytes; a pipe or a device is refused, not waited on.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
    const RegularFile file(path);
    if (const std::string unreadable = WhyUnreadable(file); !unreadable.empty()) {
        *why = path + ": " + unreadable;
        return false;
    }
    // Chunks are appended as they arrive, so after a failure bytes may hold part of the file.
    // Callers may use it only when the result is true.
    const ReadEnd end = ReadChunks(file.Descriptor(), kMaxRegFileBytes, [&](std::string_view chunk) {
        bytes->append(chunk);
        return true;
    });
    if (end == ReadEnd::kTooLong)
        *why = path + ": longer than " + std::to_string(kMaxRegFileBytes) +
               " bytes, more than a .reg file may be; nothing was imported";
    else if (end == ReadEnd::kFailed)
        *why = path + ": cannot be read";
    return end == ReadEnd::kWhole;
}

int Import(Context& c, const Words& w) {
    if (w.positional.size() != 1 || !w.options.empty()) return c.Usage("import takes one FILE");
    const std::string& file = w.positional[0];
    std::string bytes, why;
    if (!ReadWholeFile(file, &bytes, &why)) return c.Failed(why);
    RegFileError error;
    // The whole file is parsed before any transaction is opened, so a syntax error on the last
    // line costs the store nothing.
    const auto changes = ParseRegFile(bytes, &error);
    if (!changes)
        return c.Failed(file + ":" + std::to_string(error.line) + ": " + error.message +
                        "; nothing was imported");
    // The roots' groups stay open until every change is in, so a failure undoes them all.
    // Only the roots the file names are opened: a user may import their own settings where
    // the machine-wide store is out of their reach.
    std::vector<std::unique_ptr<RegistryTransaction>> groups;
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (std::none_of(changes->begin(), changes->end(),
                         [root](const RegChange& change) { return change.key.root == root; }))
            continue;
        groups.push_back(std::make_unique<RegistryTransaction>(root));
        if (const LONG status = groups.back()->Status(); status != ERROR_SUCCESS)
            return c.Failed(file + ": " + ResultText(status) + "; nothing was imported");
    }
    // Changes go in the order of the file, and that order matters: [-K] followed by [K] empties
    // the key and creates it afresh, while the reverse would leave it deleted.
    for (const RegChange& change : *changes) {
        if (const LONG status = Apply(change); status != ERROR_SUCCESS)
            return c.Failed(file + ":" + std::to_string(change.line) + ": " +
                            FullKeyName(change.key) + ": " + ResultText(status) +
                            "; nothing was imported");
    }
    for (const auto& group : groups)
        if (const LONG status = group->Commit(); status != ERROR_SUCCESS)
            return c.Failed(file + ": " + ResultText(status));
    return kExitOk;
}

// Appends the key's section and those of all keys below it, depth first.
LONG ExportTree(const KeyName& name, std::string* text) {
    Key key;
    LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.Out());
    std::vector<RegValue> values;
    std::vector<std::string> subkeys;
    if (status == ERROR_SUCCESS) status = ReadValues(key.Get(), &values);
    if (status == ERROR_SUCCESS) status = ReadSubkeys(key.Get(), &subkeys);
    if (status != ERROR_SUCCESS) return status;
    // A section header and a value name each have to fit on one line, and the quoting has no
    // escape for a line break. This status tells Export which message to give.
    if (FullKeyName(name).find_first_of("\r\n") != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    for (const RegValue& value : values)
        if (value.name.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
    *text += RegFileSection(name, values);
    for (const std::string& subkey : subkeys) {
        // Directly under a root the path is empty, and joining would give "\Software" instead of
        // "Software".
        const KeyName child{name.root, name.path.empty() ? subkey : name.path + "\\" + subkey};
        if ((status = ExportTree(child, text)) != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

// Writes text to path through an unnamed file in its folder, so the file appears whole or
// not at all.
bool WriteWhole(const std::string& path, const std::string& text, std::string* why) {
    ReplacingFile file(path, 0644);
    std::error_code error = file.Error();
    if (!error) error = WriteAll(file.Descriptor(), text.data(), text.size());
    // The data is flushed before Commit gives the file its name; otherwise a crash could leave the
    // name on a file whose contents had not reached the disk.
    if (!error && fsync(file.Descriptor()) != 0) error = {errno, std::generic_category()};
    if (!error) error = file.Commit();
    if (error) *why = path + ": " + error.message();
    return !error;
}

int Export(Context& c, const Words& w) {
    if (w.positional.size() != 2 || !w.options.empty()) return c.Usage("export takes KEY and FILE");
    const auto name = ParseKeyName(w.positional[0]);
    if (!name) return c.Usage("not a key name: " + w.positional[0]);
    std::string text = RegFileHeader();
    {
        // One transaction reads the whole tree as it stands at one moment.
        RegistryTransaction snapshot(name->root);
        LONG status = snapshot.Status();
        if (status == ERROR_SUCCESS) status = ExportTree(*name, &text);
        // ExportTree returns this status for a name with a line break, so it gets its own
        // explanation in place of the general error text.
        if (status == ERROR_INVALID_PARAMETER)
            return c.Failed(FullKeyName(*name) +
                            ": a name holds a line break, which a .reg file cannot carry");
        if (status != ERROR_SUCCESS)
            return c.Failed(FullKeyName(*name) + ": " + ResultText(status));
    }
    // The snapshot's scope has closed, so the transaction does not stay open while the file is
    // written. It was not committed because the export changes nothing in the store.
    std::string why;
    if (!WriteWhole(w.positional[1], text, &why)) return c.Failed(why);
    return kExitOk;
}

using Command = std::function<int(Context&, const Words&)>;

// The table is built on the first call and lives until the program ends, so the iterator that
// RunLumireg takes from it stays valid. A new command needs an entry here and a line in kUsage.
const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"query", Query}, {"set", Set}, {"delete", Delete}, {"import", Import}, {"export", Export},
    };
    return commands;
}

}  // namespace

int RunLumireg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Context context{out, err};
    if (args.empty()) return context.Usage("a command is needed");
    // Help that was asked for is a result and goes to out with status 0; the same text after a
    // mistake goes to err with status 2.
    if (args[0] == "--help" || args[0] == "help") {
        out << kUsage;
        return kExitOk;
    }
    const auto command = Commands().find(args[0]);
    // Checked before Split, so a mistyped command is reported as such even when its options are
    // incomplete too.
    if (command == Commands().end()) return context.Usage("unknown command " + args[0]);
    std::string why;
    const auto words = Split(args, &why);
    if (!words) return context.Usage(why);
    return command->second(context, *words);
}
