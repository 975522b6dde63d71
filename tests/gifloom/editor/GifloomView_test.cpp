// The editor view as far as start-up needs it: its form, and the start-up flag.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include "framework/FrameWnd.h"
#include "framework/SingleDocTemplate.h"
#include "framework/resources.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/resources/gifloom_resources.h"
#include "gifloom/resources/resource_ids.h"

namespace {

TEST(GifloomView, ShowsForm101AtItsSizeInDialogUnits) {
    AfxSetResources(GifloomResources());
    const DialogTemplate* form = FindDialogTemplate(IDD_GIFLOOM_FORM);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width, 347);
    EXPECT_EQ(form->height, 292);

    CFrameWnd frame;
    CGifloomDoc doc;
    auto* view = new CGifloomView;
    CSingleDocTemplate docTemplate(IDR_MAINFRAME, {}, {}, {});
    ASSERT_TRUE(frame.LoadFrame(docTemplate, doc, view));
    EXPECT_TRUE(view->StartupPending);
    EXPECT_EQ(view->GetTotalSize(), DialogSizeInPixels(*form));
    EXPECT_EQ(view->GetDocument(), &doc);
}

TEST(GifloomView, AnInitialUpdateAfterStartUpLeavesTheDocumentNamedSoADropRepeats) {
    AfxSetResources(GifloomResources());
    CFrameWnd frame;
    CGifloomDoc doc;
    auto* view = new CGifloomView;
    CSingleDocTemplate docTemplate(IDR_MAINFRAME, {}, {}, {});
    ASSERT_TRUE(frame.LoadFrame(docTemplate, doc, view));
    doc.SetPathName("/p/a.bmp");
    view->OnInitialUpdate();  // start-up: DeferredStartup takes the list over instead
    EXPECT_EQ(doc.GetPathName(), "/p/a.bmp");
    view->StartupPending = false;
    view->OnInitialUpdate();
    EXPECT_EQ(doc.GetPathName(), "DummyString");
}

}  // namespace
