// The component object as the host sees it: IInitDone, ILanguageExtender and
// the about page's IPropertyPage on one COM identity, optionally aggregated.
// It owns the mail connection, the message store, the connection mode with
// the last server reply, and the registries of temporary files and folders.
// Method bodies return 1 or 0; everything below host/ is plain C++.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/files.h"
#include "platform/work_folder.h"
#include "transport/mail_connection.h"
#include "transport/transcript_log.h"
#include "host/host_interfaces.h"
#include "host/message_store.h"
#include "host/seen_list.h"

namespace tavrel::host {

// The profile name and the error source the host shows, in windows-1251.
extern const std::string_view kComponentTitle;
// The version GetInfo reports.
inline constexpr std::int32_t kInterfaceVersion = 1000;

// Values of mode.
inline constexpr std::int32_t kModeIdle = 0;
inline constexpr std::int32_t kModeSending = 1;
inline constexpr std::int32_t kModeReceiving = 2;

class AddIn final : public IInitDone, public ILanguageExtender, public IPropertyPage {
 public:
  // outer: the controlling IUnknown when aggregated, else null. moduleLocks:
  // the serving module's lock count, held one higher while the object lives.
  // The object starts with no reference; the creator takes the first one by
  // QueryInterface on NonDelegatingUnknown() and deletes it if that fails.
  explicit AddIn(IUnknown* outer = nullptr, std::atomic<std::int32_t>* moduleLocks = nullptr);
  ~AddIn();
  AddIn(const AddIn&) = delete;
  AddIn& operator=(const AddIn&) = delete;

  // The object's own identity; what an aggregating outer object keeps.
  IUnknown* NonDelegatingUnknown() { return &inner_; }

  // IUnknown, delegating to the controlling unknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IInitDone (lifecycle.cpp).
  HRESULT STDMETHODCALLTYPE Init(IDispatch* pConnection) override;
  HRESULT STDMETHODCALLTYPE Done() override;
  HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** pInfo) override;

  // ILanguageExtender (language_extender.cpp).
  HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* bstrExtensionName) override;
  HRESULT STDMETHODCALLTYPE GetNProps(LONG* plProps) override;
  HRESULT STDMETHODCALLTYPE FindProp(BSTR bstrPropName, LONG* plPropNum) override;
  HRESULT STDMETHODCALLTYPE GetPropName(LONG lPropNum, LONG lPropAlias,
                                        BSTR* pbstrPropName) override;
  HRESULT STDMETHODCALLTYPE GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) override;
  HRESULT STDMETHODCALLTYPE SetPropVal(LONG lPropNum, VARIANT* varPropVal) override;
  HRESULT STDMETHODCALLTYPE IsPropReadable(LONG lPropNum, BOOL* pboolPropRead) override;
  HRESULT STDMETHODCALLTYPE IsPropWritable(LONG lPropNum, BOOL* pboolPropWrite) override;
  HRESULT STDMETHODCALLTYPE GetNMethods(LONG* plMethods) override;
  HRESULT STDMETHODCALLTYPE FindMethod(BSTR bstrMethodName, LONG* plMethodNum) override;
  HRESULT STDMETHODCALLTYPE GetMethodName(LONG lMethodNum, LONG lMethodAlias,
                                          BSTR* pbstrMethodName) override;
  HRESULT STDMETHODCALLTYPE GetNParams(LONG lMethodNum, LONG* plParams) override;
  HRESULT STDMETHODCALLTYPE GetParamDefValue(LONG lMethodNum, LONG lParamNum,
                                             VARIANT* pvarParamDefValue) override;
  HRESULT STDMETHODCALLTYPE HasRetVal(LONG lMethodNum, BOOL* pboolRetValue) override;
  HRESULT STDMETHODCALLTYPE CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) override;
  HRESULT STDMETHODCALLTYPE CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue,
                                       SAFEARRAY** paParams) override;

  // IPropertyPage (property_page.cpp).
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* pPageSite) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT STDMETHODCALLTYPE Show(UINT nCmdShow) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT pRect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override;
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR pszHelpDir) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) override;

  // Housekeeping shared by the method bodies (lifecycle.cpp, temp_files.cpp).
  // A report through the host's IErrorLog; nothing happens when it has none.
  // The protocol log gets it too, with its time.
  void ReportError(std::string_view message);
  // The same with the host's informational code: shown, the script goes on.
  void ReportInfo(std::string_view message);
  // LogFile's value taken into the protocol log (and the connection).
  void ApplyLogFile();
  // The end of one call from the host: the log file is closed, and its
  // first failure to be written is reported once, as information.
  void EndLogCall();
  // QUIT, mode 0, store emptied with every temporary file and folder.
  void ResetComponent();
  // Empties the store and deletes the registered files and folders. Leaves
  // currentIndex as it is; with no records, none is current.
  void FreeMessages();
  void AddTempFile(const std::string& path);
  void DeleteTempFiles();
  // folder ends with the path separator.
  void AddTempFolder(const std::string& folder);
  // Deletes one registered file, or one registered folder with its tree,
  // before the rest, and forgets it; what cannot be removed stays registered.
  void DropTempFile(const std::string& path);
  void DropTempFolder(const std::string& folder);
  void RemoveTempFolders();
  // Reads from the current position to the end, or the first cap bytes,
  // into one buffer and closes the file. Zero bytes are dropped, so a stray
  // NUL cannot cut a text short. Throws std::bad_alloc when memory runs out.
  static std::string ReadWholeFile(platform::File& file, std::size_t cap);

  // Takes away the object's own folder of working files with whatever is
  // still inside; tempPath is empty afterwards.
  void RemoveWorkFolder();
  // True when the object's folder is there to write in; a folder that
  // something else removed while the object lived is made again (a new
  // one). False without one (Init failed, or after Done).
  bool HaveWorkFolder();

  // The record 0 <= currentIndex < messageCount, or null when none is current.
  MessageRecord* CurrentMessage();
  // Appends an empty record and makes it current.
  MessageRecord& AppendMessage();
  // serverResponseLine and errorCode from the connection's last reply.
  void TakeServerReply();
  // refreshToken from the connection's last refresh, if one happened.
  void TakeRefreshToken();
  // The host's status line; silently skipped when the host has none.
  void SetStatus(std::string_view text);
  void ResetStatus();

  // Releases every object SetObjects gave the page and forgets them.
  void ReleasePageObjects();

  // COM state.
  IUnknown* outerUnknown;                    // controlling unknown: outer, or our own
  std::atomic<ULONG> refCount{0};
  std::atomic<std::int32_t>* moduleLocks;

  // About page state.
  IPropertyPageSite* pageSite = nullptr;     // referenced
  std::vector<IUnknown*> pageObjects;        // each referenced
  SIZE pageSize{0, 0};
  UINT titleStringId = 103;
  UINT helpFileStringId = 0;
  UINT docStringId = 0;
  DWORD helpContext = 0;
  bool pageDirty = false;
  HWND pageWindow = nullptr;

  // Host callbacks, each referenced, or null when the host lacks it.
  IErrorLog* errorLog = nullptr;
  IPropertyProfile* propertyProfile = nullptr;
  IStatusLine* statusLine = nullptr;
  IAsyncEvent* asyncEvent = nullptr;
  IDispatch* hostConnection = nullptr;       // kept without a reference, never used

  std::int32_t currentIndex = -1;
  std::int32_t messageCount = 0;             // always messages.size()
  std::int32_t errorCode = 0;                // before the first connection attempt: 0
  std::int32_t mode = kModeIdle;
  std::string serverResponseLine;
  // Where every working file goes, with the final separator: a folder of
  // this object's own under the user's temporary directory, marked as
  // taken for as long as workMark holds it.
  std::string tempPath;
  platform::FolderMark workMark;
  std::vector<MessageRecord> messages;
  transport::MailConnection connection;
  // seen= of the receiving connection: the list as loaded at connect, and
  // the ids of messages deleted since, which leave it once the server has
  // committed the deletion.
  SeenList seenList;
  bool seenListActive = false;
  MailboxKey seenKey;
  std::vector<std::string> deletedIds;
  std::vector<std::string> tempFiles;
  std::vector<std::string> tempFolders;      // each with the final separator
  // Settings and results of the object as a whole, not of one record.
  std::string lastSentMessageId;             // MessageID with no record current
  std::int32_t partialDelivery = 0;
  std::string refusedRecipients;             // of the last Send, ", " between
  std::int32_t deliveryNotify = 0;           // sum of 1 success, 2 failure, 4 delay
  std::string refreshToken;                  // the one the provider returned last
  std::string logFile;                       // "" no protocol log
  transport::TranscriptLog transcript;       // the protocol log of logFile

 private:
  // The method bodies: 1 success, 0 failure (already reported, unless the
  // method's failure is a silent one). result is the call's value VARIANT,
  // initialised to VT_EMPTY; params the host's parameter array.
  int MethodMessageHaveAttach(VARIANT* result, SAFEARRAY** params);
  int MethodConnectForSending(VARIANT* result, SAFEARRAY** params);
  int MethodConnectForReply(VARIANT* result, SAFEARRAY** params);
  int MethodSelectMessages(VARIANT* result, SAFEARRAY** params);
  int MethodGetMessage(VARIANT* result, SAFEARRAY** params);
  int MethodGetAttachment(VARIANT* result, SAFEARRAY** params);
  int MethodCreateMessage(VARIANT* result, SAFEARRAY** params);
  int MethodAddAttachment(VARIANT* result, SAFEARRAY** params);
  int MethodDisconnect(VARIANT* result, SAFEARRAY** params);
  int MethodSend(VARIANT* result, SAFEARRAY** params);
  int MethodDelete(VARIANT* result, SAFEARRAY** params);
  int MethodMarkRead(VARIANT* result, SAFEARRAY** params);
  int MethodAddInlineImage(VARIANT* result, SAFEARRAY** params);
  int MethodAddHeader(VARIANT* result, SAFEARRAY** params);
  // After a body threw: the call's value 0 and, for a method that changes
  // state, the reset (language_extender.cpp).
  void RecoverFromException(LONG methodNumber, VARIANT* result) noexcept;
  // The current outgoing record for AddInlineImage and AddHeader, or null
  // after reporting why there is none (send_methods.cpp).
  MessageRecord* OutgoingForAdding();
  // wCode 1006 stops the host's script; 1005 is shown and it goes on.
  static constexpr WORD kErrorCode = 1006;
  static constexpr WORD kInfoCode = 1005;
  void Report(WORD code, std::string_view message);
  // Send's loop over the store, once the mode is checked (send_methods.cpp).
  int SendAll();
  // SelectMessages but for what an exception leaves (receive_methods.cpp).
  int SelectAll(VARIANT* result);
  // The same over the server's list of ids and sizes: IMAP, or POP3 with
  // seen=, max= or maxsize=.
  int SelectListed(VARIANT* result);
  // After the connection ended: the ids of committed deletions leave the
  // seen-list, which is written back (receive_methods.cpp).
  void CommitDeletions(bool committed);
  // After a receiving connect with seen=: the list loaded and its mailbox
  // named; the message when it cannot be used (connection_methods.cpp).
  std::string_view OpenSeenList(const std::string& user);
  void CloseReceiving();

  // The identity that is never delegated (aggregation rules).
  struct Inner final : IUnknown {
    explicit Inner(AddIn* owner) : self(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    AddIn* self;
  };
  Inner inner_{this};
};

}  // namespace tavrel::host
