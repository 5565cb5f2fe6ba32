// The plan and module records. They belong to the designer server library, which
// allocates them; the planner uses them under these names.
#pragma once

#include <kavlo/DesignerTypes.h>
