// The editor view: the form that fills the main window, and its start-up hand-over.
#pragma once

#include "framework/FormView.h"

class CGifloomDoc;

class CGifloomView : public CFormView {
public:
    CGifloomView();

    // Runs once, at the first idle moment after start-up.
    void DeferredStartup();
    void OnInitialUpdate() override;

    CGifloomDoc* GetDocument() const;

    // Set until the idle hook has started DeferredStartup; while set, the initial update
    // leaves the document's hand-off list for DeferredStartup to take over.
    bool StartupPending = true;

private:
    void TakeOverHandOffList();
};
