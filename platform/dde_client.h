// A client conversation with a DDE server, connecting on demand: when no server answers,
// SetLink starts the one server it knows (the system's Program Manager, by its full path in the
// Windows directory) and asks once more. No server is ever looked up on the search path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/component.h"

enum TDataMode : uint8_t { ddeAutomatic, ddeManual };

class TDdeClientConv : public TComponent {
public:
  explicit TDdeClientConv(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDdeClientConv() override;

  TDataMode GetConnectMode() const { return connectMode_; }
  void SetConnectMode(TDataMode Value) { connectMode_ = Value; }

  // Closes any previous conversation and opens one with Service and Topic; false when no
  // server answers.
  bool SetLink(const std::string& Service, const std::string& Topic);
  // Sends Cmd (its ANSI text and a NUL) as an execute transaction; with WaitFlg false it does
  // not wait for the server. False without a conversation or when the transaction fails.
  bool ExecuteMacro(const std::string& Cmd, bool WaitFlg);
  void CloseLink();

  const std::string& GetDdeService() const { return service_; }
  const std::string& GetDdeTopic() const { return topic_; }

private:
  TDataMode connectMode_ = ddeAutomatic;
  std::string service_;
  std::string topic_;
  intptr_t conversation_ = 0;
};

// The backend's DDE tasks. A conversation is 0 when none is open.
intptr_t DdeOpenConversation(const std::string& service, const std::string& topic);
bool DdeExecute(intptr_t conversation, const std::string& command, bool wait);
void DdeCloseConversation(intptr_t conversation);
// Starts a server program by its full path, minimised and not activated, and waits (a few
// seconds at most) until it is ready for input. False when it could not be started.
bool DdeStartServer(const std::string& path);
