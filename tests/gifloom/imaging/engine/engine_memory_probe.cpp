// Helper of the engine's memory test: previews a picture and assembles it into a
// 640x480 page of a GIF, the way the editor does, in a process of its own so that its
// peak memory can be measured alone. With --divide it plays every page of an animated
// GIF in a preview's size, in order, and then divides it, each page written as a PNG.
//   engine_memory_probe PICTURE OUT.gif
//   engine_memory_probe --divide ANIMATION.gif OUT.png
#include <cstdio>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"

namespace {

void PlayAndDivide(const char* gif, const char* out) {
    imaging::PictureEngine preview, work;
    preview.LoadFromFile(gif);
    for (int page = 0; page < preview.PageCount(); ++page) preview.RenderPage(page, 208, 156);
    for (int page = 0; page < preview.PageCount(); ++page) {
        preview.SetActivePage(page);
        work.SetPictureHandle(preview.PictureHandle());
        work.SaveToFile(out, imaging::kSavePng, 24);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--divide") {
        try {
            PlayAndDivide(argv[2], argv[3]);
        } catch (const imaging::ImagingError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 3) return 2;
    try {
        const imaging::FileInfo info = imaging::QueryFile(argv[1]);
        imaging::PictureEngine preview, work, output;
        preview.LoadFromFile(argv[1]);
        const int side = info.width > info.height ? 208 : 189;  // a preview area's fit
        preview.RenderPage(0, side, side * info.height / info.width);
        work.LoadFromFile(argv[1]);
        work.ConvertColors(24);
        work.ResizePicture(480 * info.width / info.height, 480);
        work.SetPageDelay(500);
        output.InsertPage(-1, work.PictureHandle());
        output.SetCanvasWidth(640);
        output.SetCanvasHeight(480);
        output.SetLoopPlayback(true);
        output.SaveToFile(argv[2], imaging::kSaveGif, 8);
    } catch (const imaging::ImagingError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
