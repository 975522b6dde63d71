// The ids of Gifloom's resources: the template, the form and the string table.
#pragma once

enum : unsigned {
    IDR_MAINFRAME = 128,  // template string, icon
    IDD_GIFLOOM_FORM = 101,
    IDD_ANIMATION = 131,

    IDS_APP_TITLE = 57344,
    IDS_DEFAULT_REPEAT = 57345,
    IDS_DEFAULT_WIDTH = 57346,
    IDS_DEFAULT_HEIGHT = 57347,
    IDS_DEFAULT_SIZE_RULE = 57348,
    IDS_DEFAULT_MULTIPLIER = 57349,
    IDS_DEFAULT_INTERVAL = 57350,
    IDS_MAX_WIDTH = 57351,
    IDS_MAX_HEIGHT = 57352,
    IDS_MIN_WIDTH = 57353,
    IDS_MIN_HEIGHT = 57354,
    IDS_CANNOT_DIVIDE_GIF = 57355,
    IDS_CANNOT_DIVIDE_BURST = 57356,
    IDS_CANNOT_SAVE_DISK = 57357,
    IDS_MESSAGE_CAPTION = 57358,
    IDS_READ_ONLY_EXISTS = 57379,
    IDS_COULD_NOT_SAVE = 57380,
    IDS_WINDOW_EXCEEDS_SCREEN = 57381,
    IDS_ADD_FILTER = 57384,
    IDS_SAVE_FILTER = 57385,
    IDS_MOVIE_REFUSED = 57386,
};

// The controls of form 101 and dialog 131.
enum : int {
    IDC_PREVIEW = 1000,     // imaging control, shown
    IDC_WORK = 1001,        // imaging control, hidden
    IDC_IMAGE_LIST = 1002,  // drag list box
    IDC_ADD = 1003,
    IDC_DELETE = 1004,
    IDC_TEST = 1005,
    IDC_STOP = 1006,
    IDC_PLAY_AT_SET_SIZE = 1007,
    IDC_DIVIDE9 = 1008,
    IDC_DIVIDE_GIF = 1009,
    IDC_SAVE = 1010,
    IDC_EXIT = 1011,
    IDC_RULE_FIRST_PICTURE = 1012,
    IDC_RULE_MAXIMUM = 1013,
    IDC_RULE_MINIMUM = 1014,
    IDC_RULE_CUSTOM = 1015,
    IDC_TIMES = 1016,
    IDC_WIDTH = 1017,
    IDC_HEIGHT = 1018,
    IDC_SPEED = 1019,
    IDC_REPEAT = 1020,
    IDC_INTERVAL = 1021,
    IDC_HELP_CONTENTS = 1022,  // a command sent from outside; no control of the form
    IDC_DIVIDE4 = 1026,
    IDC_OUTPUT = 1032,  // imaging control, hidden

    // Dialog 131 shares the form's numbering: its hidden work control is IDC_WORK and its
    // Stop button IDC_STOP.
    IDC_PLAY = 1005,    // the form's Test button has the same id
    IDC_PLAYER = 1022,  // imaging control, shown; the same number as the help command
};

// A control's tooltip is the string at its id plus this, modulo 65536.
inline constexpr unsigned kTooltipOffset = 56357;
