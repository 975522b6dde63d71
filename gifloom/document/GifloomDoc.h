// Gifloom's document: the pictures handed over from outside, and the working copies it owns.
#pragma once

#include <string>
#include <vector>

#include "framework/Document.h"

class CGifloomDoc : public CDocument {
public:
    CGifloomDoc() = default;
    // Deletes every working copy made, first to last; one that cannot go stays.
    ~CGifloomDoc() override;

    // Fills the hand-off list from the command line or the clipboard.
    bool OnNewDocument() override;
    // A dropped file: refused with a message when it is a movie, else it replaces the list.
    bool OnOpenDocument(const std::string& path) override;
    // Takes the form's values into the editor's settings; never asks to save.
    bool SaveModified() override;

    // The text that goes into the hand-off list for path: a FlashPix picture's working copy,
    // "" when that copy fails (after a message), otherwise path itself.
    std::string AddPicture(const std::string& path);

    // Pictures waiting for the editor, in arrival order; the editor empties it.
    std::vector<std::string>& HandOffList() { return handOffList_; }
    // Every working copy made, in the order made.
    const std::vector<std::string>& WorkingCopyRegister() const { return workingCopies_; }

private:
    std::vector<std::string> workingCopies_;
    std::vector<std::string> handOffList_;
};
