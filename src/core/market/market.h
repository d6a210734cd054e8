#pragma once
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/dayfile.h"
#include "core/market/stock.h"
