// Helper of the engine's memory test: previews a picture and assembles it into a
// 640x480 page of a GIF, the way the editor does, in a process of its own so that its
// peak memory can be measured alone.
//   engine_memory_probe PICTURE OUT.gif
#include <cstdio>

#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/query_file.h"

int main(int argc, char** argv) {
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
