// The "Animation" dialog: the image list played at the animation's own size.
#pragma once

#include "framework/Dialog.h"
#include "framework/message_map.h"
#include "gifloom/animation/animation_size.h"

class CGifloomView;
class CLead;

// Dialog 131. It sizes itself around the animation (never below 330 x 250 pixels), builds
// the animation into its player from the view's list and settings, and plays it at once.
// It changes nothing in the view.
class CAnimationDlg : public CDialog {
public:
    explicit CAnimationDlg(CGifloomView& view, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnPlay();
    void OnStop();

    // ControlHost: the imaging controls are the program's own.
    QWidget* CreateControl(const DialogControl& control, QWidget* parent) override;
    void OnCommand(int id, unsigned code) override;

    CLead* Player = nullptr;      // shows the animation
    CLead* DialogWork = nullptr;  // hidden: the pages are loaded here on their way in
    CGifloomView& View;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    static const CommandEntry<CAnimationDlg> kMessageMap[];

    QSize SizeAround(animation::PixelSize animation) const;
    void LayOut(QSize outer, animation::PixelSize animation);
    void SetUpPlayer();
};
