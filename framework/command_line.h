// The command line as one text, the way a program started by name receives it.
#pragma once

#include <span>
#include <string>

// Joins the arguments after the program's name with blanks, putting double quotes round an
// argument that is empty or holds whitespace, so that splitting the text at blanks outside
// quotes gives the arguments back. An argument that holds a double quote and also needs
// quotes cannot be written this way; it is written quoted all the same.
std::string CommandLineText(std::span<char* const> arguments);
