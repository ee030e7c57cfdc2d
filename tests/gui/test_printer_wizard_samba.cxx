// The printer wizard's Windows pane against Debian's real smbd and
// smbclient: the real client's output is understood, and a refused login
// is asked again with the password only in the client's environment.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "PrinterWizard.h"
#include "guitest.h"
#include "sambatest.h"
#include "wizard-testing.h"

using namespace wizardtest;

namespace {

TEST(RealSambaBrowse, PrintersOfARealServerAndARefusedLoginAskedAgain)
{
  RealSamba samba;
  std::string why;
  if (!samba.start({"LaserJet", "ColorJet"}, &why))
    GTEST_SKIP() << "no real SAMBA server here: " << why;
  WizardEnv e;
  REQUIRE_SERVER(e);
  // The real client's wrappers come before the stand-ins.
  e.env.set("PATH", (samba.bin() + ":" + getenv("PATH")).c_str());
  PrinterWizard *w = e.make();
  ASSERT_EQ(samba.bin() + "/smbclient", w->smbclient_path);
  w->pane(PrinterWizard::PANE_SMB);

  // A login filed for the host before, but with a wrong password: the
  // server refuses it, the user is asked, and the right one lists the
  // printers (the disk and IPC shares are left out).
  {
    Prompter prompter;
    prompter.answers = {{samba.user, "not-the-password"}};
    ASSERT_NE(nullptr, guiGetPasswordFor("127.0.0.1", "SAMBA", "first"));
  }
  Prompter prompter;
  prompter.answers = {{samba.user, samba.password}};
  w->smbHost->value("127.0.0.1");
  w->show_smb_printers();
  EXPECT_EQ((std::vector<std::string>{"LaserJet", "ColorJet"}), lines(w->smbPrinters))
      << e.boxes.texts();
  ASSERT_EQ(1u, prompter.prompts.size());
  EXPECT_EQ("Password required to access 127.0.0.1 via SAMBA.", prompter.prompts[0]);
  password_t *login = guiFindPassword("127.0.0.1", "SAMBA");
  ASSERT_NE(nullptr, login);
  EXPECT_EQ(samba.password, login->password);

  // A printer chosen from the list makes the device URI with the login.
  w->smbPrinters->select(1);
  w->smbPrinters->do_callback();
  EXPECT_STREQ("LaserJet", w->smbPrinter->value());
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_EQ("smb://" + samba.user + ":" + samba.password + "@127.0.0.1/LaserJet",
            std::string(w->device_uri()));

  // This server offers no workgroup list (it speaks no SMB1): the list
  // stays empty, nothing is made up, and a workgroup can still be typed.
  w->show_smb_groups();
  EXPECT_EQ(0, w->smbGroups->size());
  EXPECT_TRUE(w->smbGroup->active());
  while (guiFindPassword("127.0.0.1", "SAMBA"))
    guiClearPassword("127.0.0.1", "SAMBA");
}

}  // namespace
