// SPasswordDialog: asks for a user name and a password for a host (a server
// or proxy that wants Basic authentication). Runs on the main thread; posted
// events keep being delivered while it waits.
//
// The password is kept only in memory: it is never printed, logged or echoed.
#ifndef ORVA_FRAMEWORK_UI_PASSWORD_DIALOG_H_
#define ORVA_FRAMEWORK_UI_PASSWORD_DIALOG_H_

#include "framework/sstring.h"

class SPasswordDialog {
 public:
  // `user` and `password` start as the fields' contents.
  SPasswordDialog(const SString& host, const SString& user, const SString& password)
      : m_host(host), m_user(user), m_password(password) {}

  // Shows the dialog modally: true for OK (user() and password() hold the
  // fields), false for Cancel or closing it (the fields are unchanged).
  bool Run();

  const SString& host() const { return m_host; }
  const SString& user() const { return m_user; }
  const SString& password() const { return m_password; }

  // Backend use: the answer of the fields.
  void SetFields(const SString& user, const SString& password) {
    m_user = user;
    m_password = password;
  }

  // Window size and control rectangles in pixels, from the client rectangle
  // (0, 0, width, height).
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 180;

 private:
  SString m_host;
  SString m_user;
  SString m_password;
};

#endif  // ORVA_FRAMEWORK_UI_PASSWORD_DIALOG_H_
