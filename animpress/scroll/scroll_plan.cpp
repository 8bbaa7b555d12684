#include "animpress/scroll/scroll_plan.h"

int plan_append(scroll_plan&, int32_t, int32_t) { return -1; }
void plan_extents(scroll_plan&) {}
