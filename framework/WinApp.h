// The application object: start-up, the idle hook, help, and the one document template.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/CommandLineInfo.h"

class CDocument;
class CFrameWnd;
class CSingleDocTemplate;
class IdleDriver;

// Help commands, as WinHelp takes them.
enum : unsigned { HELP_CONTEXT = 0x1, HELP_QUIT = 0x2, HELP_CONTENTS = 0x3, HELP_FINDER = 0xB };

class CWinApp {
public:
    // Without a name the title is string AFX_IDS_APP_TITLE, read when the program starts.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();
    // Called with 0, 1, 2, ... each time the event queue has drained, until it answers false;
    // the count starts again at 0 after the next burst of events.
    virtual bool OnIdle(long count);
    virtual void WinHelp(unsigned long data, unsigned command = HELP_CONTEXT);
    virtual int ExitInstance();

    // Runs the event loop until the main window has closed; then ExitInstance.
    int Run();

    // The command line as text, the program's own name removed.
    const std::string& CommandLine() const { return commandLine_; }
    // The program's arguments as it was given them, or none when it was handed a text: the
    // text joins them with quotes that cannot be split back when a name holds a quote.
    const std::optional<std::vector<std::string>>& Arguments() const { return arguments_; }
    const std::string& AppTitle() const { return title_; }
    const std::string& HelpFilePath() const { return helpFilePath_; }
    void SetHelpFilePath(std::string path) { helpFilePath_ = std::move(path); }

    void AddDocTemplate(CSingleDocTemplate* docTemplate);
    CSingleDocTemplate* DocTemplate() const { return template_.get(); }
    void ParseCommandLine(CCommandLineInfo& info) const;
    bool ProcessShellCommand(const CCommandLineInfo& info);
    void OnFileNew();
    // Opens a file as the document: a dropped file comes here. Null when it was not taken.
    CDocument* OpenDocumentFile(const std::string& path);
    // Closes the document with its frame and view; the event loop then ends.
    void CloseAllDocuments();

    CFrameWnd* MainWnd() const { return mainWnd_; }
    void SetMainWnd(CFrameWnd* frame) { mainWnd_ = frame; }

private:
    friend void AfxWinInit(CWinApp* app, std::string commandLine);
    friend void AfxWinInit(CWinApp* app, std::vector<std::string> arguments);
    friend int AfxWinMain(int argc, char** argv);

    std::string name_;
    std::string title_;
    std::string commandLine_;
    std::optional<std::vector<std::string>> arguments_;
    std::string helpFilePath_;
    std::unique_ptr<CSingleDocTemplate> template_;
    CFrameWnd* mainWnd_ = nullptr;
    std::unique_ptr<IdleDriver> idle_;
    bool terminating_ = false;  // a termination signal asked the program to end
};

// The one application object, or null.
CWinApp* AfxGetApp();
// Its main window, or null before the frame exists.
CFrameWnd* AfxGetMainWnd();

// Gives the application its command line and title and starts its idle processing; needs
// a running QApplication.
void AfxWinInit(CWinApp* app, std::string commandLine);
// The same from the program's arguments after its name.
void AfxWinInit(CWinApp* app, std::vector<std::string> arguments);

// The program's main: makes the QApplication, then start-up, event loop and exit.
int AfxWinMain(int argc, char** argv);

// A message box captioned with the application title.
int AfxMessageBox(const std::string& text, unsigned type = 0);
int AfxMessageBox(unsigned stringId, unsigned type = 0);
