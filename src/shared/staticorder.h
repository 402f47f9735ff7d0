// Construction order of the module's process-wide objects.  Lower numbers
// are built first and destroyed last; all of them are built before the
// module's other static objects (the constant strings of the feature code
// among them), which may trace and initialise COM while they are built.
#pragma once

#define QV_STATIC_ORDER_SYSTEM_ENVIRONMENT 1001
#define QV_STATIC_ORDER_PROFILER_CLIENT 1002
#define QV_STATIC_ORDER_COM_INIT_TRACKER 1003
