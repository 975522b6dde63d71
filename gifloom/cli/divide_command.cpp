// gifloom-cli divide IN.gif -o DIR: one picture file per page of an animated GIF.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/gif_index.h"
#include "gifloom/imaging/query_file.h"
#include "gifloom/resources/resource_ids.h"
#include "gifloom/resources/string_table.h"

namespace cli {
namespace {

constexpr int kFormatGif = 2;

struct Page {
    std::string name;
    long handle;
    int delayMs;
};

// A name as JSON members: "key": the name. A name that is not UTF-8 (file names on Linux
// are bytes) cannot be a JSON string as it is: it is shown with U+FFFD for each bad byte, and
// "key_hex" holds its exact bytes in hex, which readers take in its place.
std::string NameMembers(const std::string& key, const std::string& name) {
    const nlohmann::json text(name);
    try {
        return "\"" + key + "\": " + text.dump();
    } catch (const nlohmann::json::type_error&) {
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    return "\"" + key +
           "\": " + text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", \"" +
           key + "_hex\": \"" + hex + "\"";
}

// The pages with their delays and the loop count (0: for ever; null: no loop block, so
// the GIF plays once), so that any tool can put the pages back together.
std::string Manifest(const std::string& source, const std::vector<Page>& pages, int loopCount) {
    std::ostringstream json;
    json << "{\n  " << NameMembers("source", std::filesystem::path(source).filename().string())
         << ",\n  \"loop\": " << (loopCount < 0 ? std::string("null") : std::to_string(loopCount))
         << ",\n  \"pages\": [\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        json << "    {" << NameMembers("file", pages[i].name)
             << ", \"delay_ms\": " << pages[i].delayMs << "}" << (i + 1 < pages.size() ? "," : "")
             << "\n";
    }
    json << "  ]\n}\n";
    return json.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) throw std::runtime_error(path + ": cannot be written");
}

// Pages are written by two threads: composing a frame waits for the frame before it, but
// encoding it does not. Each thread takes the next page in order, so the frame source's
// window of recent frames serves the thread a page behind. The first failure stops both.
// placed[i] is set once page i is in the folder.
void WritePages(const std::vector<Page>& pages, const DivideOptions& options,
                ProgressLine& progress, std::vector<char>& placed) {
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&](bool showsProgress) {
        imaging::PictureEngine work;
        for (std::size_t i = next++; i < pages.size() && !failed; i = next++) {
            try {
                work.SetPictureHandle(pages[i].handle);
                PlaceFile(
                    options.folder, pages[i].name, options.force,
                    [&](const std::string& path) { work.SaveToFile(path, imaging::kSavePng, 24); });
                placed[i] = 1;
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
            ++done;
            if (showsProgress) progress.Show("dividing", done, pages.size(), "pages");
        }
    };
    std::thread helper(work, false);
    work(true);
    helper.join();
    progress.End();
    if (error) std::rethrow_exception(error);
}

// A failed run takes back the pages it placed, so that the folder never holds a part of
// a division that looks whole; the files that --force replaced are not brought back.
// Returns the failure's text, saying how many pages went.
std::string TakeBackPages(const std::vector<Page>& pages, const std::vector<char>& placed,
                          const DivideOptions& options, const std::string& failure) {
    std::size_t removed = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!placed[i]) continue;
        std::error_code ignored;
        if (std::filesystem::remove(std::filesystem::path(options.folder) / pages[i].name, ignored))
            ++removed;
    }
    if (removed == 0) return failure;
    return failure + (failure.ends_with(".") ? "" : ".") + " The " + std::to_string(removed) +
           (removed == 1 ? " page already written was removed."
                         : " pages already written were removed.");
}

std::string TextOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const imaging::ImagingError& error) {
        return error.UserText();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return "failed";
}

int Divide(const std::string& in, const DivideOptions& options, std::ostream& out,
           std::ostream& err) {
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (info.formatCode != kFormatGif || info.pageCount < 2) {
        err << "gifloom-cli: divide: " << in << ": " << GifloomString(IDS_CANNOT_DIVIDE_GIF)
            << "\n";
        return kExitFailure;
    }
    imaging::PictureEngine gif;
    gif.LoadFromFile(in);
    const std::string stem = std::filesystem::path(in).stem().string();
    std::vector<Page> pages;
    std::vector<std::string> names;
    for (int i = 0; i < gif.PageCount(); ++i) {
        gif.SetActivePage(i);
        pages.push_back(
            {PageFileName(stem, i + 1, gif.PageCount()), gif.PictureHandle(), gif.PageDelay()});
        names.push_back(pages.back().name);
    }
    const std::string manifestName = stem + ".json";
    if (options.manifest) names.push_back(manifestName);
    PrepareFolder(options.folder, names, options.force);
    ProgressLine progress(err);
    std::vector<char> placed(pages.size(), 0);
    try {
        WritePages(pages, options, progress, placed);
        if (options.manifest) {
            const std::string manifest = Manifest(in, pages, imaging::IndexGif(in).loopCount);
            PlaceFile(options.folder, manifestName, options.force,
                      [&](const std::string& path) { WriteText(path, manifest); });
        }
    } catch (...) {
        throw std::runtime_error(
            TakeBackPages(pages, placed, options, TextOf(std::current_exception())));
    }
    out << in << ": " << pages.size() << " pages written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunDivide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("divide", args, true, options, err)) return kExitUsage;
    if (options.operands.size() != 1)
        return ReportUsageError(err, "divide: give exactly one GIF file");
    const std::string& in = options.operands[0];
    return RunDivideWork("divide", err, [&] { return Divide(in, options, out, err); });
}

}  // namespace cli
