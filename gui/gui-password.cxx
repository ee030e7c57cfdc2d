// The password dialog and the in-memory list of logins the user typed.
#include "gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>
#include <stdio.h>
#include <stdlib.h>

#include <FL/fl_draw.H>

#include "gui-dialog.h"
#include "gui-password.h"
#include "gui-wait.h"

#include <atomic>
#include <string>

static password_t *passwords;   // newest first
static char current_domain[32] = "VORN";

static Fl_Window *dialog;
static Fl_Box *dialog_prompt;
static Fl_Input *dialog_username;
static Fl_Secret_Input *dialog_password;
static char prompt_text[1024];  // the prompt box keeps a pointer to its label

// Empty both inputs and close: the caller sees a cancelled prompt.
static void cancel_cb(Fl_Widget *, void *)
{
  dialog_username->value("");
  dialog_password->value("");
  dialog->hide();
}

static void ok_cb(Fl_Widget *, void *)
{
  dialog->hide();
}

static void username_cb(Fl_Widget *, void *)
{
  Fl::focus(dialog_password);
}

static Fl_Group *dialog_frame;
static Fl_Button *dialog_ok, *dialog_cancel;

static void build_dialog(void)
{
  dialog = new Fl_Window(250, 185, guiString("Password Required"));
  dialog->callback(cancel_cb);
  dialog_frame = new Fl_Group(10, 10, 230, 130);
  dialog_frame->box(FL_THIN_UP_BOX);
  dialog_prompt = new Fl_Box(20, 20, 210, 50);
  dialog_prompt->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  dialog_username = new Fl_Input(130, 75, 100, 25, guiString("Username: "));
  dialog_username->labelfont(FL_BOLD);
  dialog_username->maximum_size(31);
  dialog_username->when(FL_WHEN_ENTER_KEY_ALWAYS);
  dialog_username->callback(username_cb);
  dialog_password = new Fl_Secret_Input(130, 105, 100, 25, guiString("Password: "));
  dialog_password->labelfont(FL_BOLD);
  dialog_password->maximum_size(31);
  dialog_password->when(FL_WHEN_ENTER_KEY_ALWAYS);
  dialog_password->callback(ok_cb);
  dialog_frame->end();
  dialog_ok = new Fl_Button(130, 150, 40, 25, guiString("OK"));
  dialog_ok->callback(ok_cb);
  dialog_cancel = new Fl_Button(180, 150, 60, 25, guiString("Cancel"));
  dialog_cancel->callback(cancel_cb);
  dialog->end();
}

// Lay the dialog out for the prompt shown: the fields start after the
// wider of their labels (130 at least), the prompt gets the lines its
// text needs (two at least) and the width of its longest word, the
// buttons fit their labels.
static void layout_dialog(void)
{
  const char *labels[] = {dialog_username->label(), dialog_password->label()};
  int fx = 20 + guiWidestLabel(dialog_username, labels, 2) + 5;
  if (fx < 130)
    fx = 130;
  int W = fx + 100 + 20;
  Fl_Widget *row[] = {dialog_ok, dialog_cancel};
  int buttons = guiButtonWidth(dialog_ok, 40) + 10 + guiButtonWidth(dialog_cancel, 60);
  if (W < buttons + 20 + 100)
    W = buttons + 20 + 100;
  if (W < 250)
    W = 250;

  int tw = W - 40 - 6, th = 0;   // a wrapped label keeps 3 pixels each side
  fl_font(dialog_prompt->labelfont(), dialog_prompt->labelsize());
  int widest = tw;
  fl_measure(dialog_prompt->label() ? dialog_prompt->label() : "", widest, th, 0);
  // A word longer than the line (a server's name) widens the dialog.
  if (widest > tw)
    W += widest - tw;
  int ph = th + 6 > 50 ? th + 6 : 50;

  int y = 20 + ph + 5;       // the user name's row
  int by = y + 75;           // the buttons' row, under the frame
  // The window first: resizing it moves what it holds.
  dialog->size(W, by + 35);
  dialog_frame->resize(10, 10, W - 20, y + 55);
  dialog_prompt->resize(20, 20, W - 40, ph);
  dialog_username->resize(fx, y, W - 20 - fx, 25);
  dialog_password->resize(fx, y + 30, W - 20 - fx, 25);
  guiButtonRow(row, 2, W - 10, by, 40, 10);
  dialog->init_sizes();
  dialog_frame->init_sizes();
}

Fl_Window *guiPasswordWindow(void)
{
  return dialog;
}

Fl_Input *guiPasswordUsername(void)
{
  return dialog_username;
}

Fl_Input *guiPasswordPassword(void)
{
  return dialog_password;
}

const char *guiPasswordPrompt(void)
{
  return prompt_text;
}

// File a new login for server and domain at the head of the list; the
// record, or null when memory runs out.
static password_t *file_login(const char *server, const char *domain, const char *user,
                              const char *password)
{
  password_t *pw = (password_t *)calloc(1, sizeof(password_t));
  if (!pw)
    return nullptr;
  vornStrlcpy(pw->username, user, sizeof(pw->username));
  vornStrlcpy(pw->password, password, sizeof(pw->password));
  vornStrlcpy(pw->server, server ? server : "", sizeof(pw->server));
  vornStrlcpy(pw->domain, domain ? domain : "", sizeof(pw->domain));
  pw->next = passwords;
  passwords = pw;
  return pw;
}

// Show the dialog with title, prompt and the user name proposed, and wait;
// a new login filed under server and domain, or null when the user
// cancelled or left the user name empty.  With a parent the dialog is
// modal to it and stays above it; without one it is centred under the
// mouse pointer.
static password_t *show_dialog(const char *server, const char *domain, const char *title,
                               const char *prompt, const char *proposed, Fl_Window *parent)
{
  if (!dialog)
    build_dialog();
  dialog->label(title);
  vornStrlcpy(prompt_text, prompt ? prompt : "", sizeof(prompt_text));
  dialog_prompt->label(prompt_text);
  layout_dialog();
  if (!parent)
    dialog->hotspot(dialog);
  dialog_username->value(proposed ? proposed : "");
  dialog_password->value("");
  guiRunDialog(dialog, dialog_username, parent);

  if (!dialog_username->value()[0])
    return nullptr;
  password_t *pw = file_login(server, domain, dialog_username->value(), dialog_password->value());
  // The secret does not stay in the widget once it is filed.
  dialog_password->value("");
  return pw;
}

// A prompt of a window's own (the SAMBA logins of the printer wizard and
// of the export) belongs to that window: modal to it and above it, so that
// it never hides behind the window that waits for it.  It proposes the
// name typed for server and domain before.
const char *guiGetPasswordFor(const char *server, const char *domain, const char *prompt)
{
  password_t *old = guiFindPassword(server, domain);
  std::string proposed = old ? old->username : vornUser();
  guiClearPassword(server, domain);
  password_t *pw = show_dialog(server, domain, guiString("Password Required"), prompt,
                               proposed.c_str(), guiActiveWindow(dialog));
  return pw ? pw->password : nullptr;
}

// The prompt of a request to host:port: the request's wait decides which
// windows take input meanwhile, so the dialog is not modal.  The name
// typed becomes the user of that server.
static const char *request_prompt(const char *host, int port, const char *domain, const char *prompt)
{
  guiClearPassword(host, domain);
  password_t *pw = show_dialog(host, domain, guiString("Password Required"), prompt,
                               vornUserFor(host, port), nullptr);
  if (!pw)
    return nullptr;
  vornSetUserFor(host, port, pw->username);
  return pw->password;
}

// ------------------------------------------------- another user's login

// Logins typed ahead (Log in as another user...), at most one per server
// and port: each answers that server's next challenge without asking and
// is then filed as a login typed at the prompt.  The main thread's.
typedef struct ahead_s {
  struct ahead_s *next;
  char host[256];
  int port;
  char user[sizeof(password_t::username)];
  char password[sizeof(password_t::password)];
} ahead_t;
static ahead_t *aheads;

// Take the login typed ahead for host:port out of the list; the caller
// frees it with drop_ahead.  Null when there is none.
static ahead_t *take_ahead(const char *host, int port)
{
  for (ahead_t **link = &aheads; *link; link = &(*link)->next) {
    ahead_t *a = *link;
    if (a->port == port && !vornStrcasecmp(a->host, host)) {
      *link = a->next;
      return a;
    }
  }
  return nullptr;
}

// Wipe and free a login typed ahead.
static void drop_ahead(ahead_t *a)
{
  if (!a)
    return;
  volatile char *p = a->password;
  for (size_t i = 0; i < sizeof(a->password); i++)
    p[i] = 0;
  free(a);
}

static gui_login_hook_t login_hook;
static void *login_hook_data;

void guiSetLoginHook(gui_login_hook_t hook, void *data)
{
  login_hook = hook;
  login_hook_data = data;
}

void guiSetLogin(const char *server, int port, const char *user, const char *password)
{
  if (!server || !user || !*user)
    return;
  char host[HTTP_MAX_HOST];
  guiServerName(server, host, sizeof(host));
  drop_ahead(take_ahead(host, port));
  ahead_t *a = (ahead_t *)calloc(1, sizeof(ahead_t));
  if (!a)
    return;
  vornStrlcpy(a->host, host, sizeof(a->host));
  a->port = port;
  vornStrlcpy(a->user, user, sizeof(a->user));
  vornStrlcpy(a->password, password ? password : "", sizeof(a->password));
  a->next = aheads;
  aheads = a;
  // Nothing of the user before goes to this server again: neither what it
  // accepted from them nor the login typed for them.
  vornForgetServerCredentials(host, port);
  while (guiFindPassword(host, current_domain))
    guiClearPassword(host, current_domain);
  vornSetUserFor(host, port, a->user);
  if (login_hook)
    login_hook(host, port, login_hook_data);
}

// The name a server is shown by in the login dialog: the host, with the
// port unless it is the configured IPP port.
static std::string server_label(const char *host, int port)
{
  if (port == ippPort())
    return host;
  return std::string(host) + ":" + std::to_string(port);
}

int guiAskLogin(const char *host, int port)
{
  if (!host || !*host)
    return 0;
  char prompt[1024];
  snprintf(prompt, sizeof(prompt), guiString("Log in to %s as another user:"),
           server_label(host, port).c_str());
  // Filed under a domain of its own until it is taken: the list of the
  // server's logins changes only with guiSetLogin.
  password_t *pw = show_dialog(host, "", guiString("Log In"), prompt, "", guiActiveWindow(dialog));
  if (!pw)
    return 0;
  guiSetLogin(host, port, pw->username, pw->password);
  guiClearPassword(host, "");
  return 1;
}

// What the prompts of the operation under way know: how many came, whether
// a login was remembered for the server when it began (a prompt then means
// the server refused it), whether it sent a login typed ahead, and why the
// next prompt comes after a refusal.  The prompts and the reason are the
// main thread's; the counts are read by a request's worker too
// (guiLoginRefused), even by one that was aborted and still winds up while
// the next operation begins.
static std::atomic<int> operation_prompts{0};
static std::atomic<int> operation_had_login{0};
static std::atomic<int> last_prompt_cancelled{0};
static std::atomic<int> operation_gave_ahead{0};
static std::atomic<int> ahead_refused{0};
static char next_reason[256];
// While an action is sent again after a login typed ahead (guiLoginRepeat):
// a second challenge means the server refused that login, and the refusal
// is told again instead of asking.
static int repeating;

void guiLoginBegin(const char *server)
{
  operation_prompts = 0;
  operation_had_login = guiFindPassword(server, current_domain) != nullptr;
  last_prompt_cancelled = 0;
  operation_gave_ahead = 0;
  ahead_refused = 0;
  next_reason[0] = '\0';
}

int guiLoginRefused(void)
{
  return vornLastError() == IPP_FORBIDDEN && (operation_had_login || operation_prompts > 0);
}

int guiLoginSent(void)
{
  return operation_had_login || operation_prompts > 0 || ahead_refused;
}

int guiLoginTypedRefused(void)
{
  return ahead_refused;
}

void guiLoginRepeat(int on)
{
  repeating = on;
}

void guiLoginDrop(const char *server, int port)
{
  while (guiFindPassword(server, current_domain))
    guiClearPassword(server, current_domain);
  // The library keeps what a server accepted per server and user; what
  // this server accepted goes, so that the next request to it asks.
  vornForgetCredentials(server);
  snprintf(next_reason, sizeof(next_reason), guiString("%s is not allowed to do this."),
           vornUserFor(server, port));
  operation_had_login = 0;
}

int guiRequestCancelled(void)
{
  return guiLastCancelled() || (last_prompt_cancelled && vornLastError() == IPP_NOT_AUTHENTICATED);
}

void guiRequestFailed(const char *text)
{
  if (guiRequestCancelled())
    guiMessage("%s", guiString("The request was cancelled."));
  else
    guiAlert("%s", text);
}

// The password of the login typed ahead for host:port, filed as a login
// typed at the prompt (valid until that record is cleared), or null when
// there is none.
static const char *give_ahead(const char *host, int port)
{
  ahead_t *a = take_ahead(host, port);
  if (!a)
    return nullptr;
  guiClearPassword(host, current_domain);
  password_t *pw = file_login(host, current_domain, a->user, a->password);
  vornSetUserFor(host, port, a->user);
  drop_ahead(a);
  return pw ? pw->password : nullptr;
}

const char *guiGetPassword(const char *prompt, const char *host, int port)
{
  // A request on a worker thread: the dialog is the main thread's, and the
  // worker waits for its answer.
  if (!guiMainThread()) {
    const char *answer = nullptr;
    std::string text = prompt ? prompt : "", server = host ? host : "";
    if (!guiCallOnMain([&] { answer = guiGetPassword(text.c_str(), server.c_str(), port); }))
      return nullptr;
    return answer;
  }
  if (!host)
    host = "";
  // A login typed ahead for this server answers without a question.
  const char *ahead = give_ahead(host, port);
  if (ahead) {
    operation_prompts++;
    operation_gave_ahead = 1;
    return ahead;
  }
  // The server asks again after it: the password was wrong.  An action
  // sent again for that login tells its refusal again (with the offer to
  // log in anew) rather than asking here.
  if (operation_gave_ahead && repeating) {
    ahead_refused = 1;
    return nullptr;
  }
  // Say why the question comes again: the server refused the login (403),
  // or the password (a second prompt, or one after a remembered login).
  char reason[256] = "";
  if (next_reason[0])
    vornStrlcpy(reason, next_reason, sizeof(reason));
  else if (operation_prompts > 0 || operation_had_login)
    snprintf(reason, sizeof(reason), guiString("Wrong password for %s."), vornUserFor(host, port));
  next_reason[0] = '\0';
  operation_prompts++;
  char text[1024];
  snprintf(text, sizeof(text), "%s%s%s", reason, reason[0] ? " " : "", prompt ? prompt : "");
  // Filed under the host that asks.
  const char *password = request_prompt(host, port, current_domain, text);
  last_prompt_cancelled = password == nullptr;
  return password;
}

password_t *guiFindPassword(const char *server, const char *domain)
{
  for (password_t *pw = passwords; pw; pw = pw->next)
    if (!vornStrcasecmp(pw->server, server) && !vornStrcasecmp(pw->domain, domain))
      return pw;
  return nullptr;
}

void guiClearPassword(const char *server, const char *domain)
{
  for (password_t **link = &passwords; *link; link = &(*link)->next) {
    password_t *pw = *link;
    if (vornStrcasecmp(pw->server, server) || vornStrcasecmp(pw->domain, domain))
      continue;
    *link = pw->next;
    // Wipe the secret before the memory goes back to the allocator.
    volatile char *p = pw->password;
    for (size_t i = 0; i < sizeof(pw->password); i++)
      p[i] = 0;
    free(pw);
    return;
  }
}

void guiSetDomain(const char *domain)
{
  vornStrlcpy(current_domain, domain ? domain : "VORN", sizeof(current_domain));
}

const char *guiGetDomain(void)
{
  return current_domain;
}
