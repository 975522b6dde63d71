// CLead: the imaging control, a widget that shows and plays the pages of one engine.
#pragma once

#include <QImage>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "gifloom/imaging/engine/PictureEngine.h"

// Every picture operation goes to the engine and throws imaging::ImagingError when it
// fails, and nothing else: a failure of libvips or of memory becomes one too. Methods with
// a short result return 0 on success. The control paints the page it shows into its view
// rectangle, clipped to its view clip; a hidden control does the same work and simply
// never paints.
class CLead : public QWidget {
public:
    explicit CLead(QWidget* parent = nullptr);

    // Pictures and pages.
    short LoadFromFile(const std::string& path, int flags1 = 0, int flags2 = 0, int pages = -1);
    short QueryFile(const std::string& path, int flags = 0);
    short SaveToFile(const std::string& path, int format, int bits, int quality = 0,
                     int option = 0);
    short ConvertColors(int bits, int palette = 4, int dither = 0, int option = 0);
    short ResizePicture(int width, int height, int flags = 0);
    short CropPicture(float left, float top, float width, float height);
    short InsertPage(int index, long handle);
    short SetFormatOption(const std::string& format);  // nothing to set up for any format

    long PictureHandle() const { return engine_.PictureHandle(); }
    void SetPictureHandle(long handle);
    // A page index, not cut to 16 bits: an animation may hold more than 32767 pages.
    int ActivePage() const { return engine_.ActivePage(); }
    void SetActivePage(int page);
    int PageCount() const { return engine_.PageCount(); }
    long PageDelay() const { return engine_.PageDelay(); }
    void SetPageDelay(long milliseconds);
    float CanvasWidth() const { return static_cast<float>(engine_.CanvasWidth()); }
    float CanvasHeight() const { return static_cast<float>(engine_.CanvasHeight()); }
    void SetCanvasWidth(float width);
    void SetCanvasHeight(float height);
    bool LoopPlayback() const { return engine_.LoopPlayback(); }
    void SetLoopPlayback(bool loop) { engine_.SetLoopPlayback(loop); }

    // Filled by QueryFile.
    short FilePageCount() const { return filePageCount_; }
    float FileWidth() const { return fileWidth_; }
    float FileHeight() const { return fileHeight_; }
    short FileFormatCode() const { return fileFormatCode_; }

    // Display.
    float ViewWidth() const { return static_cast<float>(width()); }
    float ViewHeight() const { return static_cast<float>(height()); }
    void SetViewRect(float left, float top, float width, float height);
    // Empty: the picture at its own size at the top left.
    QRectF ViewRect() const { return viewRect_; }
    void SetViewClip(float left, float top, float width, float height);
    bool RedrawEnabled() const { return redraw_; }
    void SetRedrawEnabled(bool enabled);
    bool Playing() const { return playing_; }
    void SetPlaying(bool playing);
    int ShownPage() const { return shownPage_; }  // the page on screen (while playing too)

    // Settings with a single meaning here: playing starts from the first page, pages are
    // kept as inserted, every page is extracted, and a load never paints by itself.
    void SetPlayStartSetting(long value) { playStart_ = value; }
    void SetPlayModeSetting(short value) { playMode_ = value; }
    void SetPageModeSetting(short value) { pageMode_ = value; }
    void SetExtractSetting(long value) { extract_ = value; }
    void SetLoadDisplaySetting(bool value) { loadDisplay_ = value; }

    imaging::PictureEngine& Engine() { return engine_; }
    // To be called after the engine's pages were changed directly, so that the control
    // shows them.
    void EngineChanged() { PagesChanged(); }
    // Draws every page once at the size it is shown at, so that a picture whose data turns
    // out unreadable only now is found before it plays: its page is removed and reported.
    // The drawn pages are kept for playing, so nothing is read twice.
    void CheckPages(const std::function<void(const std::string& reason)>& failed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PagesChanged();
    void Repaint();
    void ShowNextPage();
    void ScheduleNextPage();
    QImage PageImage(int page, QSize size);
    QRectF NaturalRect(int page) const;
    QRectF TargetRect(int page) const;
    static QSize PixelsOf(const QRectF& target);
    QSize FittedSize(int width, int height) const;

    imaging::PictureEngine engine_;
    QTimer timer_;
    QRectF viewRect_;  // empty: the picture at its own size at the top left
    QRectF viewClip_;  // empty: no clip but the control's edges
    bool redraw_ = true;
    bool playing_ = false;
    int shownPage_ = 0;
    QImage shown_;  // what was last painted, kept on screen while redrawing is off

    std::uint64_t cachedGeneration_ = ~std::uint64_t{0};
    std::map<std::pair<int, std::pair<int, int>>, QImage> cache_;
    qsizetype cacheBytes_ = 0;

    short filePageCount_ = 0;
    float fileWidth_ = 0;
    float fileHeight_ = 0;
    short fileFormatCode_ = 0;
    long playStart_ = 0;
    short playMode_ = 0;
    short pageMode_ = 0;
    long extract_ = 0;
    bool loadDisplay_ = false;
};
