#pragma once
// The window and rendering framework: application, windows, views, batches and events.
#include "client/app/event.h"
#include "client/app/objects.h"
#include "client/app/view.h"
#include "client/app/window.h"
