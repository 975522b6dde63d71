// Gifloom's resources as data, handed to the framework when the program starts.
#pragma once

#include "framework/resources.h"

// The string table, the form and dialog templates and the icon.
const ResourceSet& GifloomResources();
