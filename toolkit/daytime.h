// The system's date picker: a date in a box, in the given format, with a
// calendar that drops down. The parent hears of a date the person picks as
// the notification plat::ui::list_notify::date_changed. UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/control.h"

class t_daytime : public t_control {
  public:
    // format: "yyyy-MM-dd" and the like (plat::ui::date_picker_set_format).
    t_daytime(int id, std::u16string_view format);

    // The picked date's midnight in seconds since 1970, its fields taken as
    // local standard time (no daylight saving) the way mktime reads them.
    int64_t getTime();

    // The format's text plus room for the arrow and the frame.
    t_size preferredSize() override;
    t_result onCreate(t_errorChain& chain) override;

  private:
    t_str format_;
};
