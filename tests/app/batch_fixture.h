// Tessaly tests: the wizard, its controls and fake services that a batch
// test drives, set for runs that ask nothing and keep no backups.
#pragma once

#include <gtest/gtest.h>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "support/test_support.h"

namespace tessaly::testing {

class TBatchTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakeServices services;
  TMainForm form{services};
  TWizardControls& c = form.Controls();

  /// Message boxes answer Cancel, no backups, outputs named with a postfix.
  void SetUp() override {
    services.message_answer = kResultCancel;
    c.ChkBackup.Checked = false;
    c.CmbFilename.Select(2);
  }
};

}  // namespace tessaly::testing
