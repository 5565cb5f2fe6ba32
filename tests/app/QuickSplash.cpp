// The program as the whole-program checks start it, many times over: the same entry, with
// a splash that stays a short while instead of its five seconds.
#include "SplashUnit.h"

namespace {

const bool shortSplash = (TSplashForm::SetShowTime(300), true);

} // namespace
