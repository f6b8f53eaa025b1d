// The sending tests' host calls.
#include "send_calls.h"

#include <gtest/gtest.h>

namespace tavrel::testing {

// Drives the component through Call, Set, Get and CallAsProc and reduces each outcome to a bool,
// an HRESULT or a plain value. CreateFilled builds on CreateMessage, and the property readers
// record a test failure when Get fails but still return.
bool ConnectForSending(Component& c, const std::string& address) {
  Var result;
  return c.Call("ConnectForSending", {address}, result) == S_OK && result.v.vt == VT_I4 &&
         result.v.lVal == 1;
}

HRESULT CreateMessage(Component& c, std::int32_t charset, std::int32_t transfer) {
  Params params(2);
  params.Set(0, Var::Int(charset).v);
  params.Set(1, Var::Int(transfer).v);
  return c.ext->CallAsProc(c.Method("CreateMessage"), &params.array);
}

bool CreateFilled(Component& c, std::int32_t charset, std::int32_t transfer,
                  const std::string& from, const std::string& to, const std::string& subject,
                  const std::string& text) {
  // The record must exist before its properties are set. The chain stops at the first property
  // refused, so later ones stay unset.
  if (CreateMessage(c, charset, transfer) != S_OK) return false;
  return c.Set("From", Var::Text(from).v) == S_OK && c.Set("Client", Var::Text(to).v) == S_OK &&
         c.Set("SubjectMessage", Var::Text(subject).v) == S_OK &&
         c.Set("TextMessage", Var::Text(text).v) == S_OK;
}

std::string TextOf(Component& c, const char* property) {
  Var value;
  EXPECT_EQ(c.Get(property, value), S_OK) << property;
  return value.Utf8Text();
}

std::int32_t IntOf(Component& c, const char* property) {
  Var value;
  EXPECT_EQ(c.Get(property, value), S_OK) << property;
  return value.v.vt == VT_I4 ? value.v.lVal : -999;
}

// Leaves one more message in the component, which a later Send would include.
std::int32_t ModeAfterCreate(Component& c) {
  EXPECT_EQ(CreateMessage(c, 0, 0), S_OK);
  return IntOf(c, "Mode");
}

}  // namespace tavrel::testing
