// gifloom-cli's command line: choosing the command and the help text.
#include "gifloom/cli/command_line.h"

#include <ostream>
#include <string_view>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/thread_option.h"
#include "gifloom/resources/version_block.h"

namespace cli {
namespace {

// Turns the words of a command line into one call of a command function, or into help, the version
// or a usage error. RunCommandLine is the way in: it answers help and version requests itself,
// finds the row of kCommands whose name equals the first word, and hands the remaining words to
// that row's function, whose result becomes the exit code. The same table feeds the help printers
// and the list of names in error messages, so lookup and help cannot disagree about which commands
// exist. ReportUsageError, ForEachOption and ParseFileList are shared with the commands through
// commands.h. No state changes here between calls; the table is constant.
constexpr char kProgram[] = "gifloom-cli";

// One row per command; a new command is a function in commands.h and a row here.
struct Command {
    // Compared exactly, letter case included, with the first word of the command line, and also
    // with the text before the first colon of a usage message. It therefore holds no colon, and
    // "help" or "--version" would not work as a name, since RunCommandLine answers those words
    // before it looks in the table.
    std::string_view name;
    // Starts with the command's name, because the printers put only the program name or an indent
    // before it. It may span lines, as compare's does, but PrintCommand indents only the first: a
    // further line brings its own spaces, ten for compare, which sets it under the text after "
    // compare " in the command list.
    std::string_view synopsis;
    // Holds no line break at its end, as PrintCommand ends the last line itself.
    std::string_view description;  // lines of the help text, each indented when printed
    // Called without a null check, so each row must set it; a row that left it out would still
    // compile, with a null pointer here.
    CommandFunction run;
};

// The order of the rows is the order of the help text and of the names in CommandNames. The views
// point into string literals, so a row, and a pointer to one, stays valid for the whole run.
// Nothing parses the descriptions: when a command's options, defaults or limits change in its
// function, the text here has to be changed by hand as well.
constexpr Command kCommands[] = {
    {"info", "info [--json] FILE...",
     "Tells what each picture file holds, read from its header (and a GIF's blocks)\n"
     "without decoding the picture: a first line \"FILE: FORMAT, WxH, N pages\" (the\n"
     "upright size), then for a photo its EXIF tag turns or mirrors its orientation (1\n"
     "to 8) and stored size, for an animation its delays (each one when they are few;\n"
     "else runs of equal delays, \"40 x 0.10 s\", or the commonest with their counts),\n"
     "the duration and how often it plays, and for every file its colours (a GIF's\n"
     "largest palette; else the bits a channel, grey, RGB or CMYK, with alpha or not,\n"
     "and a PNG's palette) and whether it has transparency (for a GIF: a page with a\n"
     "transparent colour; else an alpha channel). A video clip (told by its content, as\n"
     "make tells it) is described from its header and packets, no frame decoded: \"FILE:\n"
     "CONTAINER, WxH, N pages at 15 a second\" (the size it is shown at; the pages make\n"
     "takes by default), then its coding with the stored size and turn, its frames and\n"
     "their rate (a varying rate: its mean over the clip's length and its range), and\n"
     "its duration. A file that cannot be read is named with the reason on standard error.\n"
     "  --json  one JSON array of objects instead, one a line: file, format, width,\n"
     "          height, pages, delays_ms (every one), duration_ms, loop (0: for ever;\n"
     "          null: plays once), colours (null: full colour), transparency, and for a\n"
     "          picture bits_per_sample (null: a palette), palette_bits, orientation,\n"
     "          stored_width and stored_height; a clip has clip instead: codec,\n"
     "          coded_width, coded_height, turned_degrees (clockwise), frames,\n"
     "          frame_rate, variable_rate, slowest_rate, fastest_rate, pages_per_second\n"
     "A FILE - reads one picture, GIF or clip from standard input (at most 1 GiB from a\n"
     "pipe, kept in an unnamed file of the temporary folder first), named /dev/stdin.",
     RunInfo},
    {"unloop", "unloop FILE...",
     "Removes the NETSCAPE2.0 loop block from each animated GIF, in place, so that it\n"
     "plays once, and says for each file whether a block was removed. The block is looked\n"
     "for among the extensions before the first image; a file without one there is left\n"
     "exactly as it was, and so is a file that cannot be changed.",
     RunUnloop},
    {"make", "make -o OUT.gif [OPTION]... PICTURE... | make -o OUT.gif --manifest FILE.json",
     "Makes one animated GIF of the pictures, a page each in the order given, sized and\n"
     "assembled the way the window's Save does.\n"
     "  -o OUT.gif          the GIF to write; - writes it to standard output (not a\n"
     "                      terminal); a name that does not end in .gif is refused\n"
     "  --size SIZE         the animation's size (default first:0.5, see below)\n"
     "  --width W, --height H  one side of the size (1 to 65535); the other follows the\n"
     "                      first picture's aspect unless it is given too\n"
     "  --interval SECONDS  seconds per page, 0 to 655.35 in hundredths (default 0.1)\n"
     "  --fps N             N pages a second, above 0 and at most 100\n"
     "  --once              plays once instead of repeating\n"
     "  --exact             codes without the default's slight loss, as the window does\n"
     "  --quiet             no progress line (which shows only on a terminal)\n"
     "  --max-bytes BYTES   the file is at most BYTES bytes (see below)\n"
     "  --force             replaces an existing OUT.gif\n"
     "  --all-pages         an animated GIF gives every page, not its first only\n"
     "  --background COLOR  lays clear pixels on COLOR (#RRGGBB, black, white, grey,\n"
     "                      red, green, blue) and gives the bars that colour\n"
     "  --matte COLOR       lays partly clear pixels on COLOR; wholly clear ones stay clear\n"
     "  --fit FIT           letterbox (default), fill or stretch: see below\n"
     "  --crop WxH+X+Y      cuts that rectangle from each picture before it is fitted\n"
     "  --rotate DEGREES    turns every page 90, 180 or 270 degrees clockwise\n"
     "  --flip WAY          mirrors every page: horizontal (left and right) or vertical\n"
     "  --colors N          at most N colours a page, 2 to 256 (default 256)\n"
     "  --dither DITHER     none (default), ordered, diffusion or diffusion=LEVEL (0 to 1)\n"
     "  --lossy N           lossy coding, 0 (none) to 2000 (default 90): see below\n"
     "  --from LIST         more pictures, one path a line (- for standard input)\n"
     "  --manifest FILE.json  the pictures, delays and loop count of divide --manifest\n"
     "  --pages LIST        only the pages of LIST, in its order (see Editing below)\n"
     "  --reverse           the pages kept, last to first\n"
     "  --delay SECONDS     every page waits SECONDS, its own delay whatever it was\n"
     "  --delay LIST=SECONDS  the pages of LIST wait SECONDS\n"
     "  --loop N            plays N more times after the first (0: for ever)\n"
     "  --speed F           plays F times as fast, 0.01 to 100 (see Timing)\n"
     "Each page is coded against what a viewer shows before it: only the rectangle that\n"
     "changed, a pixel that may stay as shown left transparent where that codes\n"
     "shorter, and a page that shows what the one before shows merged into it, its\n"
     "delay added. By default the pages are coded a little lossily (a pixel a level or\n"
     "two off, as a clip's coding or noise leaves it, stays as shown); pages of at most\n"
     "256 colours keep them exactly. With --exact the same pictures and settings give\n"
     "the window's file byte for byte.\n"
     "SIZE: first[:FACTOR] (the first picture's size times FACTOR, 0.01 to 100; FACTOR\n"
     "0.5 when left out), max or min (the largest or smallest width and height among the\n"
     "pictures), WxH (W and H 1 to 65535), or Wx or xH, whose other side follows the\n"
     "first picture's aspect (as it is made: cut and turned), rounded, as ImageMagick\n"
     "reads them; the result is kept within 1x1 and\n"
     "65535x65535, and at most 8192x8192 pixels in all (67,108,864), or nothing is\n"
     "written. Each picture is laid into that frame as FIT says; a picture whose EXIF\n"
     "orientation tag turns it is made upright first, and measured upright.\n"
     "When every picture is a GIF taken whole (--all-pages or an edit), the default\n"
     "size is first:1 instead: GIFs are edited and merged at the first one's own size.\n"
     "FIT: letterbox scales each picture, aspect kept, to touch the frame, with bars\n"
     "beside it (the window's way); fill scales it, aspect kept, to cover the frame and\n"
     "cuts away what reaches past it on both sides alike; stretch scales each side to\n"
     "the frame's. --crop takes W x H pixels from X, Y (the top left is 0, 0; WxH alone\n"
     "cuts from there), as ImageMagick writes it; the size rule then sees W x H. A\n"
     "picture (or clip) that the rectangle does not lie within is named on standard\n"
     "error and left out. --rotate and --flip turn every picture, GIF page and clip page\n"
     "after the crop (which is taken from the picture upright, as it is shown) and\n"
     "before the size rule, which sees the turned sides; given several times they apply\n"
     "in the order given (a clip's own rotation first).\n"
     "Colours: --colors N keeps at most N palette entries a page (fewer bytes, coarser\n"
     "colours; a transparent entry counts among them). --dither diffusion spreads each\n"
     "pixel's error over its neighbours: smoother gradients in few colours, for more\n"
     "bytes and a little PSNR; a LEVEL below 1 (diffusion=0.5, or 0.5 alone) spreads\n"
     "less. --dither ordered adds a fixed 8x8 pattern by each pixel's place instead, so a\n"
     "part that stays from page to page keeps its pattern (no crawl, few bytes), as long\n"
     "as the page's own palette keeps its colours. --lossy N lets a pixel\n"
     "take another near palette colour where that makes the coding shorter, or stay as\n"
     "shown, within N% of its page's mean palette error (given, of a photo's at least,\n"
     "so that it reaches GIFs taken whole): a higher N gives fewer bytes and a lower\n"
     "PSNR, 0 codes exactly. --lossy goes with neither --exact, which codes exactly, nor\n"
     "--max-bytes, which finds the level itself; with --max-bytes, --colors is the most\n"
     "colours it starts from. --exact with --colors or --dither codes those pages exactly.\n"
     "Transparency: a pixel of a picture (or of a GIF's page) that is less than half\n"
     "opaque shows nothing in the GIF, in browsers and other viewers alike; a partly\n"
     "clear one is laid on black, or on --background, which also makes every pixel shown.\n"
     "--matte COLOR lays every pixel that is not wholly clear on COLOR and shows it (no\n"
     "dark fringe where a fading edge meets a light page), and only wholly clear pixels\n"
     "stay transparent; with --background too, those are laid on its colour.\n"
     "Bars beside a picture narrower or lower than the animation are black, or COLOR.\n"
     "The window's Save keeps making 24-bit pages.\n"
     "Timing: without --interval or --fps each page waits 0.1 s, which browsers and other\n"
     "viewers play alike (a delay of 0 plays at 0.1 s in browsers but as fast as possible\n"
     "elsewhere; the window's own default stays 0). --fps waits the nearest hundredth of\n"
     "a second to 1/N (25: 0.04 s; 30: 0.03 s). Give one of the two. --speed F divides\n"
     "every page's delay by F, after --interval, --delay and a GIF's own delays, in\n"
     "hundredths whose rounding is carried on as a clip's are; a page that then rounds to\n"
     "no time is left out (the first aside), one past 655.35 s is split; like the edits it\n"
     "takes GIFs whole.\n"
     "BYTES: a number, or one with a unit in any letter case: k, M, G (1000, 1000000,\n"
     "10^9) with or without B, or KiB, MiB, GiB (powers of 1024), as in 1.5M, 2MB, 2MiB.\n"
     "--max-bytes keeps the pages, delays and size: fewer colours, lossy coding and pixels\n"
     "reused from the page before, each only as far as needed; where the default's file\n"
     "fits well under BYTES, less loss, down to none. The size and PSNR reached\n"
     "are said on standard error; when even the strongest loss does not fit, the smallest\n"
     "size reached is said, nothing is written and the exit status is 1.\n"
     "A PICTURE - is one picture, GIF or clip read from standard input, as info reads it.\n"
     "A picture that cannot be read is named on standard error and left out: the GIF is\n"
     "still written from the others, but the exit status is 1; so is a JPEG or PNG whose\n"
     "data is damaged or cut short, unless --damaged keep. A picture of several pages\n"
     "(an animated GIF) gives its first page, and is named on standard error with its\n"
     "page count; with --all-pages an animated GIF gives every page, composed as viewers\n"
     "show it and scaled as a picture is, each keeping its own delay (so GIFs can be\n"
     "merged), while the other pictures take the interval; the GIF made then plays as\n"
     "often as the first animated GIF taken so (its loop count, or once without one);\n"
     "--once and a manifest's loop count win over it. With no readable picture nothing\n"
     "is written. OUT.gif appears whole or not at all; with -o - the GIF is made whole\n"
     "before its first byte is written to standard output.\n"
     "An animation has at most 65535 pages, the most a GIF is read back with: more\n"
     "pictures, or with --all-pages more frames (counted from each GIF's index), are\n"
     "refused before any picture is read, and a manifest or list is read no further\n"
     "than that.\n"
     "An existing OUT.gif stops the command before any picture is read, unless --force is\n"
     "given to replace it; an OUT.gif that is one of the pictures (by any path or link) is\n"
     "refused even with --force.\n"
     "--manifest: names are taken from FILE.json's folder, in it or below only (an\n"
     "absolute name, \"..\", a link out of it or to an absolute name is refused, and a\n"
     "page put in another's place during the run); \"loop\" null plays once; the\n"
     "size is then first:1 unless --size is given, so that divide and make --manifest\n"
     "--exact give the GIF's timing, loop count and pixels back.\n"
     "Editing: --pages, --reverse and --delay work on the pages the pictures give, counted\n"
     "from 0 in one row, every frame of an animated GIF a page; like --loop, each takes\n"
     "GIFs whole as --all-pages does. LIST: indexes and ranges joined by commas, as in\n"
     "0-4,7,9-: -1 is the last page, -2 the one before it; 9- runs to the last page and\n"
     "5-2 backwards (5, 4, 3, 2); a page may be named twice; --pages given again adds its\n"
     "pages after the others. An index of --delay names a page given wherever it ends up;\n"
     "a later --delay wins for its pages, and --delay wins over a GIF's own delays and\n"
     "--interval. An index beyond the pages given, or any index when a picture cannot be\n"
     "read, is refused before any picture is decoded, and nothing is written. A page only\n"
     "chosen, reordered or re-timed, not scaled, of at most 256 colours keeps its pixels\n"
     "exactly (unless --max-bytes must lose). --loop wins over a GIF's and a manifest's\n"
     "loop count; give it or --once, not both.\n"
     "--from: the pictures of LIST come after those given as arguments; empty lines are\n"
     "skipped. A LIST holding a NUL byte is taken as NUL-separated, as find -print0 writes\n"
     "it. For more pictures than a command line holds.\n"
     "A video clip among the pictures (any codec of the system's FFmpeg libraries, in the\n"
     "containers cameras and screen recorders write: H.264 or HEVC in MP4 or MOV, VP9 in\n"
     "WebM, ...; read from its own file only, so HLS playlists, DASH manifests and concat\n"
     "scripts are refused) gives its frames as pages, decoded as they are written:\n"
     "  --start SECONDS     a part of each clip from SECONDS after its first frame\n"
     "  --duration SECONDS  a part of each clip this long\n"
     "  --damaged fail|keep a damaged clip fails (default) or gives its pages before the\n"
     "                      damage, which is named; so does a damaged or cut JPEG or\n"
     "                      PNG, kept as it decodes, named with its damage\n"
     "--fps samples a clip, 15 pages a second by default (half the usual 30 frames: smooth\n"
     "motion at half the bytes); a frame that several samples take is one page, so a slower\n"
     "clip keeps its own frames. Each page lasts until the next one shows, by the clip's own\n"
     "time stamps, in hundredths whose rounding is carried on, so that a variable rate keeps\n"
     "its timing and the delays add up to the clip. No page waits only 0.01 s, which\n"
     "browsers and ffmpeg play as 0.1 s: above 50 frames a second, a frame that would show\n"
     "that briefly is left out, the page before shown the longer. Its size for --size is\n"
     "as it is shown: its pixels' aspect (when more than 1% from square) and its rotation\n"
     "applied. The first page of a part is the frame shown at its start. A clip that would\n"
     "give more than 65535 pages is refused before any frame is decoded, saying what rate\n"
     "or length would fit; one with no video stream is refused by name; a damaged or cut\n"
     "short clip is refused by name before any decoding when its packets show it, or fails\n"
     "the file when only its frames do.\n"
     "--start and --duration cut each animated GIF too, which they take whole: by its own\n"
     "delays, as a clip is cut (the first page is the one showing at the start, the last\n"
     "cut at the end, in hundredths carried on). A GIF the part holds no page of is named\n"
     "with its length and left out.",
     RunMake},
    {"optimize", "optimize [--lossy N] [--quiet] FILE.gif...",
     "Codes each GIF anew, in place, as make --all-pages --exact codes a GIF taken whole:\n"
     "every page shows the same pixels for as long as before, and the loop count and\n"
     "size stay. The new file takes the old one's place only when it is smaller and, read\n"
     "back, shows exactly what the old one shows; a GIF that cannot be made smaller so\n"
     "keeps every byte. Each file says its bytes before and after, or that it is\n"
     "unchanged. The old file stays whole until the new one is complete, whenever the\n"
     "command is stopped.\n"
     "  --lossy N  codes the pages lossily instead, as make's --lossy N (0 to 2000)\n"
     "  --quiet    no progress line (which shows only on a terminal)\n"
     "A file that is not a GIF, cannot be read or cannot be written is named on standard\n"
     "error and left as it is, the other files are still done, and the exit status is 1.",
     RunOptimize},
    {"compare",
     "compare [--json] [--fit FIT] [--crop WxH+X+Y] [--rotate DEGREES] [--flip WAY]\n"
     "          [--matte COLOR] [--start SECONDS] [--quiet] GIF PICTURE...|DIR|CLIP",
     "Measures how close each page of GIF is to what it was made from: page i against\n"
     "PICTURE i (as many pictures as pages, in order; a folder DIR gives its files in the\n"
     "order of their names), or against the frame of the clip CLIP shown when the page\n"
     "shows, by the GIF's own delays. Each picture or frame is laid into the GIF's size as\n"
     "make lays it, by make's own steps and as the options below say, partly clear pixels\n"
     "on black. Says each page's PSNR (over R, G and B; \"identical\" for no difference) and\n"
     "SSIM (of the luma, 1 for identical), then the mean (the PSNR of the pages' mean\n"
     "squared error, the mean SSIM) and the three worst pages by PSNR.\n"
     "  --fit FIT          as make's --fit, which the GIF was made with: letterbox (the\n"
     "                     default), fill or stretch\n"
     "  --crop WxH+X+Y, --rotate DEGREES, --flip WAY, --matte COLOR\n"
     "                     as make's, which the GIF was made with\n"
     "  --start SECONDS    the GIF's first page is the clip's frame at SECONDS, as make's\n"
     "                     --start\n"
     "  --json             one JSON object instead: gif, width, height, against (pictures\n"
     "                     or clip), clip, pages (each: page, time_ms, picture or frame_ms,\n"
     "                     psnr_db, null when identical, and ssim), mean (psnr_db, ssim) and\n"
     "                     worst (page indexes, worst first)\n"
     "  --quiet            no progress line on a terminal\n"
     "A picture or clip that cannot be read, or a count of pictures other than the GIF's\n"
     "pages, is said on standard error, and the exit status is 1.",
     RunCompare},
    {"divide", "divide IN.gif... -o DIR [--manifest] [--force] [--quiet]",
     "Writes each page of each animated GIF IN.gif, composed as viewers show it, as a PNG\n"
     "picture DIR/NAME-001.png, NAME-002.png, ... (NAME is IN's name without its ending;\n"
     "three digits at least). --manifest also writes DIR/NAME.json listing each file with\n"
     "its delay in milliseconds, and the loop count (0: for ever; null: plays once); a\n"
     "name that is not UTF-8 is shown with U+FFFD for its bad bytes, and its exact bytes\n"
     "are given in hex as \"file_hex\" (\"source_hex\" for IN).\n"
     "A GIF of one page, or a picture that is not a GIF, is refused, and so is a GIF of\n"
     "more than 65535 frames. DIR is made when missing. A file of these names already in\n"
     "DIR stops the command before anything is written, unless --force is given to\n"
     "replace it. Every page and the manifest are written first and put in DIR together\n"
     "at the end: a page that cannot be written, or a stop before the end, leaves DIR\n"
     "exactly as it was, with --force too. Of several GIFs, each is written as if alone;\n"
     "one that fails is named on standard error and the others still go on (the exit\n"
     "status is then 1), and a later one of the same NAME as an earlier is refused.\n"
     "On a terminal a progress line counts the pages; --quiet shows none.\n"
     "IN - reads the GIF from standard input, as info reads it; it must be the only IN,\n"
     "and its pages are DIR/stdin-001.png, ... (the same for burst and grid).",
     RunDivide},
    {"burst", "burst 4|9 IN... -o DIR [--force]",
     "Cuts each burst picture (one page of exactly 640x480 or 960x720) into its 4 or 9 shots,\n"
     "row by row from the top left, as DIR/NAME-001.png ... NAME-004.png or NAME-009.png.\n"
     "With 4, a 960x720 picture gives the shots of its upper-left 640x480 only. Any other\n"
     "picture is refused. Files in DIR, and several pictures, are treated as by divide.",
     RunBurst},
    {"grid", "grid COLSxROWS IN -o DIR [--force] [--quiet]",
     "Cuts the picture IN (one page) into COLS columns and ROWS rows of equal tiles, as a\n"
     "sprite sheet or contact sheet is laid out, row by row from the top left, as\n"
     "DIR/NAME-001.png, NAME-002.png, ... (2 to 10000 tiles). A picture whose width is not\n"
     "a multiple of COLS, or whose height is not a multiple of ROWS, is refused, as no\n"
     "remainder is dropped unasked. Files in DIR, and --quiet, are treated as by divide.",
     RunGrid},
};

// Prints the synopsis indented by two spaces and then cuts the description at its line breaks, so
// that each line gets an indent of six. The text in the table thus stays free of the outer indent,
// and spaces at the start of its lines, as before "--json", add to the six.
void PrintCommand(std::ostream& out, const Command& command) {
    out << "  " << command.synopsis << "\n";
    // A view that shrinks from the front as lines are printed; the row's own text is neither
    // copied nor changed.
    std::string_view text = command.description;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On the last line end is npos, and substr(0, npos) gives all that is left, so a
        // description without a closing line break loses nothing.
        out << "      " << text.substr(0, end) << "\n";
        // The npos case has to be apart: npos + 1 wraps round to 0, and substr(0) would give the
        // same last line again without end. Otherwise the step skips the break itself; for "a\nb",
        // end is 1 and the rest starts at 2. An empty line within a text is still printed, as its
        // indent alone, because the loop ends only when the whole rest is empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// Opens with an empty line of its own, so what is printed before it must have ended its last line.
// The numbers are written out in the text and have to be kept equal to those of ExitCode in
// commands.h.
void PrintExitStatus(std::ostream& out) {
    out << "\nExit status: 0 when every file succeeded, 1 when any failed (the reason on\n"
        << "standard error), 2 when the command line is wrong.\n"
        << "Messages start with \"" << kProgram << ": COMMAND: \" and name the file once.\n";
}

// The whole help: usage, every command in table order, the thread options once for all commands,
// then the exit codes. It goes to the stream given, which for a help request is out and not err,
// so that it can be piped to a pager.
void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgram << " COMMAND --help   (or: help COMMAND)\n"
        << "       " << kProgram << " --version\n\n"
        << "Makes and takes apart animated GIFs without a window.\n\nCommands:\n";
    for (const Command& command : kCommands) PrintCommand(out, command);
    // Printed here without asking TakesThreads, since the list covers all commands; the help of a
    // single command asks first.
    PrintThreadsHelp(out);
    PrintExitStatus(out);
}

// A user who asks one command for help wants that command's text, not the whole list.
void PrintCommandHelp(std::ostream& out, const Command& command) {
    // The synopsis appears twice in this help, here after the program's name, ready to be typed,
    // and again as the heading that PrintCommand gives.
    out << "Usage: " << kProgram << " " << command.synopsis << "\n\n";
    PrintCommand(out, command);
    // The same test decides in RunCommandLine whether ChooseWorkers is called, so a command's help
    // shows the thread options exactly when they are looked at for it.
    if (TakesThreads(command.name)) PrintThreadsHelp(out);
    PrintExitStatus(out);
}

// Goes through the table row by row and takes only a whole, exact match: "mak" or "Make" finds
// nothing. Callers must expect null, which ReportUsageError uses on purpose for messages that
// belong to no command.
const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        // The loop variable is a reference, so this is the address of the row in the table itself.
        // With a copy for each turn, the pointer would dangle as soon as the function returned.
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Builds "info, unloop, make, ..." from the table for the message about a wrong help request, so a
// new row shows up there by itself.
std::string CommandNames() {
    std::string names;
    for (const Command& command : kCommands)
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    // The separator goes before every name but the first, told by names still being empty, so no
    // comma is left at the end.
    return names;
}

// Matches the two option spellings only. The word "help" is handled apart in RunCommandLine,
// because it may be followed by a command's name, and after a command it is an ordinary argument.
bool AsksForHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

void PrintVersion(std::ostream& out) {
    out << kGifloomVersion.productName << " " << kProgram << " " << kGifloomVersion.fileVersion
        << "\n";
}

}  // namespace

// The message comes without the program's name and without a line break at its end; both are added
// here. Returning the exit code lets a caller report and leave in one statement. For "burst: no IN
// given" the first line is "gifloom-cli: burst: no IN given" and the second "Try 'gifloom-cli
// burst --help'.".
int ReportUsageError(std::ostream& err, const std::string& message) {
    // A message about one command starts with its name: its own help is the one to read,
    // not the list of every command.
    const Command* command = FindCommand(message.substr(0, message.find(':')));
    // A message without a colon, such as "no command given", is looked up whole, matches no row
    // and so points to the general --help. Both arms of the choice are made std::string because a
    // name is a string_view, which has to be converted before " --help" can be joined to it.
    err << kProgram << ": " << message << "\nTry '" << kProgram << " "
        << (command != nullptr ? std::string(command->name) + " --help" : std::string("--help"))
        << "'.\n";
    // Always kExitUsage, so the exit status 2 that the help text promises for a wrong command line
    // does not depend on the caller.
    return kExitUsage;
}

// Operands are appended as they are met, without clearing the list first, so after a false return
// it holds those that came before the refused option. It must be another vector than args:
// appending to the one being walked would keep the loop from ending. No option is known here, and
// "--name=value" reaches take as one word, for it to split if it wants to.
bool ForEachOption(const std::vector<std::string>& args, std::vector<std::string>& operands,
                   const std::function<bool(const std::string& option, std::size_t& i)>& take) {
    // Once set it stays set, so after the first "--" every word is an operand, a second "--" and
    // words like "-x.gif" included.
    bool optionsEnded = false;
    // The index is handed to take by reference. For {"-o", "a.gif", "b.png"}, take gets "-o" with
    // i at 0, reads args[1] and sets i to 1; the loop steps to 2, and "b.png" is the first
    // operand. If take left i alone, "a.gif" would count as an operand too. Whether a value
    // follows at all is for take to check, as the walk cannot know which options need one. A value
    // that starts with '-', even "--", is fine once take has moved past it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Bound to this word before take runs, so the option's name stays right for take even
        // after it has moved i on to the value.
        const std::string& arg = args[i];
        // The order of the tests matters. The length comes before arg[0], so an empty word and a
        // lone "-" are operands, and optionsEnded comes before the test for "--", which makes a
        // later "--" an operand. What remains is an option, negative numbers such as "-5"
        // included.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            operands.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (!take(arg, i))
            return false;
    }
    // True says only that no option was refused. An empty args gives it too, so a command that
    // needs operands has to count them itself.
    return true;
}

// For commands without options of their own: ForEachOption puts the operands straight into files,
// and any option is an error. Since the walk only appends, files should be empty when passed in;
// names already there would hide that none was given. On false the message has been printed, and
// the caller has only to return kExitUsage.
bool ParseFileList(const std::string& command, const std::vector<std::string>& args,
                   std::vector<std::string>& files, std::ostream& err) {
    if (!ForEachOption(args, files, [&](const std::string& option, std::size_t&) {
            // The command's name and a colon open the message because ReportUsageError reads the
            // text up to the first colon to choose which help to point to.
            ReportUsageError(err, command + ": unknown option '" + option + "'");
            // Ends the walk at once, so a line with several unknown options is answered with one
            // message, about the first.
            return false;
        }))
        return false;
    // Checked after the walk, as only then is it known which words were operands. {"--"} alone
    // ends up here with no file, while {"--", "-x.gif"} gives one file named "-x.gif".
    if (files.empty()) {
        ReportUsageError(err, command + ": no FILE given");
        return false;
    }
    return true;
}

// Expects args without the program's own name, so args[0] is already the command. The checks run
// from general to particular: no words, help, version, unknown command, help for one command,
// thread options, and last the command itself. Thus nothing a command does can start before its
// name and any request for help have been settled.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Has to come first, since every line below reads args[0].
    if (args.empty()) return ReportUsageError(err, "no command given");
    // "help" counts here only when it stands alone; with more words it goes to the branch below,
    // which can then rely on args[1]. Words after --help or -h are not looked at.
    if (AsksForHelp(args[0]) || (args[0] == "help" && args.size() == 1)) {
        PrintHelp(out);
        return kExitSuccess;
    }
    if (args[0] == "help") {
        const Command* command = FindCommand(args[1]);
        // One message serves both mistakes. "help foo" ends with "not 'foo'", and "help make
        // burst" with "not 'make ...'", where the dots show that the surplus words, not the name,
        // are what is refused. The text has no command name before a colon, so the hint below it
        // names the general --help.
        if (command == nullptr || args.size() > 2)
            return ReportUsageError(err, "help takes one COMMAND (" + CommandNames() + "), not '" +
                                             args[1] + (args.size() > 2 ? " ...'" : "'"));
        PrintCommandHelp(out, *command);
        return kExitSuccess;
    }
    // Tested before the table is searched, as it is not a command and would otherwise be reported
    // as an unknown one.
    if (args[0] == "--version") {
        PrintVersion(out);
        return kExitSuccess;
    }
    const Command* command = FindCommand(args[0]);
    // Also reached by an option put before the command, such as "--json info", since the first
    // word must be the command.
    if (command == nullptr) return ReportUsageError(err, "unknown command '" + args[0] + "'");
    // A copy of its own, because args is const and belongs to the caller. It may be empty, for a
    // command given without arguments, and so the next line tests that before it reads rest[0].
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only the word right after the command counts, so "make --help" is answered here, while a
    // --help further on is passed to the command like any other argument. Standing before
    // ChooseWorkers, it gives the help whatever thread options follow.
    if (!rest.empty() && AsksForHelp(rest[0])) {
        PrintCommandHelp(out, *command);
        return kExitSuccess;
    }
    // Comes before the command runs, so that the number of workers is settled by then. For a
    // command that does not take threads, ChooseWorkers is skipped and rest goes on as it was
    // typed. A false result ends the run with the usage code, and nothing is added to err here.
    if (TakesThreads(command->name) && !ChooseWorkers(args[0], rest, err)) return kExitUsage;
    // The command's own result is passed on unchanged as the exit code, so each function has to
    // return one of the ExitCode values for the help's exit status lines to hold.
    return command->run(rest, out, err);
}

}  // namespace cli
