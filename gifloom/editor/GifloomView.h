// The editor view: form 101 with its settings, the image list and its preview.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/FormView.h"
#include "framework/message_map.h"
#include "gifloom/animation/animation_size.h"

namespace animation {
struct JobObserver;
struct PieceSink;
}  // namespace animation

class CGifloomDoc;
class CDragListBox;
class CLead;

class CGifloomView : public CFormView {
public:
    CGifloomView();
    // Deletes every divided-page file it made, first to last; one that cannot go stays.
    ~CGifloomView() override;

    CGifloomDoc* GetDocument() const;

    // Runs once, at the first idle moment after start-up: fits the window around the form,
    // sets up the slider and takes over the pictures handed over at start.
    void DeferredStartup();
    void OnInitialUpdate() override;

    // The image list.
    // The entry name of the picture at path ("" when it is not to be added, after a
    // message); number > 0 names a divided page or tile of it.
    std::string MakeEntryName(const std::string& path, int number);
    // Adds an entry named name for path after the selected one; an empty name adds nothing.
    void InsertEntry(const std::string& path, const std::string& name);
    void OnAdd();
    void OnDelete();
    void ShowPreview();
    // Enables the command buttons that the list, the selection and the selected file allow.
    void UpdateButtonStates();

    // The animation.
    // Fills target with one page per entry, each scaled into width x height from source;
    // a picture that cannot be loaded is reported and gives no page.
    void AssembleAnimation(CLead& target, CLead& source, int width, int height, bool loop);
    void OnTest();
    void OnStop();
    // Plays the animation at its own size in the "Animation" dialog; the preview pauses
    // meanwhile.
    void OnPlayAtSetSize();
    // Saves the list as an animated GIF file the user names.
    void OnSave();

    // The dividers: the selected animated GIF into its pages, a burst picture into its 4
    // or 9 shots; the pieces take the source entry's place in the list.
    void OnDivideGif();
    void OnDivide4();
    void OnDivide9();
    void DivideBurst(int gridSize);
    // A new empty file in the working folder for one divided page ("" when none can be made).
    std::string NewDividedPageFile();

    // The animation size, and pictures fitted into a box, their sizes read from their files.
    animation::PixelSize ComputeAnimationSize();
    animation::PixelSize FitWithin(const std::string& path, animation::PixelSize box);
    animation::PixelSize ScaleToFit(const std::string& path, animation::PixelSize box);

    // The settings' handlers.
    void OnExit();
    void OnRepeat();
    void OnChangeTimes();
    void OnChangeCustomSize();
    void OnChangeInterval();
    void OnRuleFirstPicture();
    void OnRuleMaximum();
    void OnRuleMinimum();
    void OnRuleCustom();
    void OnKillFocusTimes();
    void OnKillFocusWidth();
    void OnKillFocusHeight();
    void OnHelpContents();

    // ControlHost.
    QWidget* CreateControl(const DialogControl& control, QWidget* parent) override;
    void OnCommand(int id, unsigned code) override;
    void OnHScroll(unsigned code, unsigned pos, CSliderCtrl* slider) override;
    bool OnNeedToolTipText(ToolTipRequest& request) override;

    // The pictures or a setting changed since the preview's animation was last assembled.
    bool RebuildNeeded = true;
    // Set until the idle hook has started DeferredStartup; while set, the initial update
    // leaves the document's hand-off list for DeferredStartup to take over.
    bool StartupPending = true;
    int PageInterval;                       // milliseconds: 100 times the speed slider's position
    std::vector<std::string> CreatedFiles;  // divided-page files, deleted with the view
    // The paths behind the list's entries; an entry's item data indexes it. Only ever
    // appended to, so an index keeps its meaning whatever happens to the list.
    std::vector<std::string> PathTable;
    CSliderCtrl* SpeedSlider = nullptr;
    CDragListBox* ImageList = nullptr;
    CLead* PreviewControl = nullptr;
    CLead* WorkControl = nullptr;
    bool Repeat;
    unsigned CustomWidth;
    unsigned CustomHeight;
    int SizeRule;  // the radio index of an animation::SizeRule
    double SizeMultiplier;
    // Form 1032, hidden and idle: Save assembles its pages in the make job's own engines.
    CLead* OutputControl = nullptr;
    // The list index whose picture the preview last showed; -1 for none.
    int LastPreviewedIndex = -1;
    // The name the save dialog offers: the path chosen last, "Untitled.gif" at first.
    std::string LastSaveName = "Untitled.gif";

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    static const CommandEntry<CGifloomView> kMessageMap[];

    void OnRuleChosen(animation::SizeRule chosen);
    void ShowInterval();
    void SetEditsForRule(int rule);
    void TakeOverHandOffList();
    // Names path and inserts it after the selected entry; selects the new entry, or leaves
    // the selection as it was when the picture is refused.
    void InsertNewEntryAndSelect(const std::string& path);
    const std::string& PathOf(int index) const;
    std::vector<std::string> ListPaths() const;
    void ShowMessage(const std::string& text);
    void FitFrameToForm();
    // A divide job of the core run on the selected entry's file.
    using DivideJob = std::function<void(const std::string& path, const animation::PieceSink& sink,
                                         const animation::JobObserver& observer)>;
    // Runs job on the selected entry, its pieces written into divided-page files, and puts
    // their entries where it stood. A failure midway keeps the pieces made so far beside it;
    // a file no longer of the kind is refused with the message notDividable.
    void DivideSelected(unsigned notDividable, const DivideJob& job);
    // Inserts an entry for each file after the selected one, named as piece 1, 2, ... of
    // source, and selects the last inserted.
    void InsertPieces(const std::string& source, const std::vector<std::string>& files);
    void ShowSelectionAfterFailure();
    // Reads the selected entry's file information into the work control; false, after a
    // message, when the file cannot be read.
    bool QuerySelectedFile();
    // UpdateButtonStates after a command that read other files on the work control.
    void RefreshButtonStates();
    // Saves to path; false when the user should be asked for another name.
    bool SaveTo(const std::string& path);
    // The size of the picture at path, read through the work control.
    animation::PictureSize QueriedSize(const std::string& path);
};
