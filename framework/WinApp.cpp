// The application object, its global access and the program's main.
#include "framework/WinApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <iostream>
#include <span>

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/IdleDriver.h"
#include "framework/MessageBox.h"
#include "framework/SingleDocTemplate.h"
#include "framework/command_line.h"
#include "framework/display.h"
#include "framework/resources.h"
#include "framework/termination_signals.h"
#include "platform/help.h"

namespace {

CWinApp* g_app = nullptr;

// Until start-up sets one, help is looked for beside the program, as <program>.hlp.
std::string DefaultHelpPath() {
    return QCoreApplication::applicationFilePath().toStdString() + ".hlp";
}

}  // namespace

CWinApp::CWinApp(const char* appName) : name_(appName ? appName : "") {
    g_app = this;
}

CWinApp::~CWinApp() {
    idle_.reset();
    template_.reset();
    if (g_app == this) g_app = nullptr;
}

bool CWinApp::InitInstance() {
    return true;
}

bool CWinApp::OnIdle(long count) {
    return count < 1;
}

void CWinApp::WinHelp(unsigned long /*data*/, unsigned command) {
    if (command == HELP_QUIT) return;
    if (!OpenHelpFile(helpFilePath_))
        AfxMessageBox("Cannot open the help file " + helpFilePath_ + ".", MB_OK | MB_ICONHAND);
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    const int code = terminating_ ? 0 : QApplication::exec();
    idle_.reset();
    CloseAllDocuments();
    // Windows closed on the way out are deleted before the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int exitCode = ExitInstance();
    return code != 0 ? code : exitCode;
}

void CWinApp::AddDocTemplate(CSingleDocTemplate* docTemplate) {
    template_.reset(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
    info = CCommandLineInfo{};
    const std::string& text = commandLine_;
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return;
    info.m_nShellCommand = CCommandLineInfo::FileOpen;
    info.m_strFileName = text.substr(first, text.find_first_of(" \t\r\n\v\f", first) - first);
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FileNew:
            OnFileNew();
            break;
        case CCommandLineInfo::FileOpen:
            OnFileNew();
            if (mainWnd_) OpenDocumentFile(info.m_strFileName);
            break;
        case CCommandLineInfo::FileNothing:
            return true;
    }
    return mainWnd_ != nullptr;
}

void CWinApp::OnFileNew() {
    if (template_) template_->OpenDocumentFile(nullptr);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
    return template_ ? template_->OpenDocumentFile(path.c_str()) : nullptr;
}

void CWinApp::CloseAllDocuments() {
    const bool hadWindow = template_ && template_->Frame();
    if (template_) template_->CloseAllDocuments();
    if (hadWindow) QCoreApplication::quit();
}

CWinApp* AfxGetApp() {
    return g_app;
}

CFrameWnd* AfxGetMainWnd() {
    return g_app ? g_app->MainWnd() : nullptr;
}

void AfxWinInit(CWinApp* app, std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    AfxWinInit(app, CommandLineText(pointers));
    app->arguments_ = std::move(arguments);
}

void AfxWinInit(CWinApp* app, std::string commandLine) {
    app->commandLine_ = std::move(commandLine);
    app->arguments_.reset();
    app->title_ = !app->name_.empty() ? app->name_ : LoadString(AFX_IDS_APP_TITLE);
    if (app->title_.empty()) app->title_ = QCoreApplication::applicationName().toStdString();
    if (app->helpFilePath_.empty()) app->helpFilePath_ = DefaultHelpPath();
    app->idle_ = std::make_unique<IdleDriver>(*app);
}

int AfxWinMain(int argc, char** argv) {
    if (const auto problem =
            DisplayProblem(std::span<char* const>(argv, argc).subspan(argc > 0 ? 1 : 0))) {
        const std::string program = argc > 0 ? argv[0] : "gifloom";
        std::cerr << program.substr(program.rfind('/') + 1) << ": " << *problem << '\n';
        return 1;
    }
    // Qt takes its own options (-style, -platform, -display ...) out of the arguments;
    // what remains belongs to the program.
    QApplication qt(argc, argv);
    // The frame's closing ends the program, after its document is gone; closing the last
    // message box before the frame is shown must not.
    QApplication::setQuitOnLastWindowClosed(false);
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    AfxWinInit(app, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // Nobody is there to answer questions: the documents close as they are.
    // The documents close once the event loop has returned: a signal that arrives while
    // a handler waits in a message box must not pull the windows from under it. exit(),
    // unlike quit(), closes no window; every loop ends at once, and boxes asked for on the
    // way out answer by themselves.
    RunOnTerminationSignals([app] {
        app->terminating_ = true;
        QCoreApplication::exit(0);
    });
    if (!app->InitInstance()) {
        app->idle_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app->ExitInstance();
    }
    return app->Run();
}

int AfxMessageBox(const std::string& text, unsigned type) {
    const std::string caption = g_app ? g_app->AppTitle() : std::string();
    return ShowMessageBox(AfxGetMainWnd(), text, caption, type);
}

int AfxMessageBox(unsigned stringId, unsigned type) {
    return AfxMessageBox(LoadString(stringId), type);
}
