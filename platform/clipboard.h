// The clipboard's plain text.
#pragma once

#include <optional>
#include <string>

// The clipboard's text as UTF-8, up to its first zero byte. None when there is no clipboard
// to open (no display connection) or it holds no text.
std::optional<std::string> GetClipboardText();
