// Gifloom's string table: texts and built-in defaults, shared by the window and gifloom-cli.
#pragma once

#include <span>
#include <string>

#include "framework/resources.h"

std::span<const StringResource> GifloomStrings();
// The text of string id; empty when the table has none.
std::string GifloomString(unsigned id);
