// The device wizard's first page: what a backup device is for and that the
// drive should be plugged in now. Texts and a picture only. UI thread.
#pragma once

#include "wizard/wizard.h"

class t_wizardDevice_Welcome : public t_wizardPage {
  public:
    explicit t_wizardDevice_Welcome(t_wizard* wizard);
};
