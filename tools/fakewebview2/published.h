// The WebView2 interfaces this substitute runtime implements, every slot in
// the order the SDK's published header (WebView2.h, SDKs 1.0.2849.39 and
// 1.0.3719.77) gives it, with the IIDs it states. Written for the substitute from that header
// alone, apart from the program's own declarations, so that a slot or an IID
// that either side has wrong shows up as a wrong call in the record.
#ifndef VANTOR_TOOLS_FAKEWEBVIEW2_PUBLISHED_H_
#define VANTOR_TOOLS_FAKEWEBVIEW2_PUBLISHED_H_

#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

namespace fakewebview2 {

// An event registration: one 64-bit value, passed by value to remove_.
struct Token {
  INT64 value;
};

struct Color {  // COREWEBVIEW2_COLOR: four bytes in this order
  BYTE A, R, G, B;
};

// Interfaces met only as parameters.
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2HttpHeadersCollectionIterator;

using Handler = IUnknown;  // every handler is called through its slot 3

struct ICoreWebView2Settings : IUnknown {  // e562e4f0-d7fa-43ac-8d71-c05150499f00
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;                 // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;                  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;             // 5
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;              // 6
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;   // 8
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;              // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;               // 10
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;              // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;               // 12
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;   // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;    // 14
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;           // 15
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;            // 16
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;            // 17
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;             // 18
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;       // 19
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;        // 20
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {  // ee9a0f68-f46c-4e32-ac23-ef8cac224d2a
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) = 0;  // 22
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {  // fdb5ab74-af33-4854-84f0-0a631deb5eba
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) = 0;   // 24
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {  // e86cac0e-5523-465c-b536-8fb9fc8c8c60
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                               ICoreWebView2HttpHeadersCollectionIterator**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) = 0;     // 5
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) = 0;        // 7
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) = 0;
};

struct ICoreWebView2Deferral : IUnknown {            // c10e7f7b-b585-46f0-a623-8befbf3e4ee0
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // 3
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {  // 03c5ff5a-9b45-4a88-881c-89a9f328619c
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR, LPCWSTR) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) = 0;        // 4
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) = 0;     // 5
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                               ICoreWebView2HttpHeadersCollectionIterator**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {        // 97055cd4-512c-4264-8b5f-e3f446cea6a5
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) = 0;                             // 5
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) = 0;                             // 6
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;                          // 7
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;                           // 8
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) = 0;  // 9
};

struct ICoreWebView2WebResourceResponse : IUnknown {  // aafcc94f-fa27-48fd-97df-830ef75aaec9
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) = 0;                           // 3
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) = 0;                            // 4
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) = 0;  // 5
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int*) = 0;                             // 6
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int) = 0;                              // 7
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) = 0;                        // 8
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) = 0;                        // 9
};

// 453e667f-12c7-49d4-be6d-ddbe7956f57a
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest**) = 0;    // 3
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) = 0;   // 5
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;              // 6
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(int*) = 0;                         // 7
};

// 5b495469-e119-438a-9b18-7604f25f2e49
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;            // 3
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;     // 5
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;          // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;           // 8
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 9
};

// 0c8a1275-9b6b-4901-87ad-70df25bafa6e
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL*) = 0;     // 3
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 4
};

// 30d68b7d-20d9-4752-a9ca-ec8448fbb5c1
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL*) = 0;       // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int*) = 0;   // 4
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;  // 5
};

struct ICoreWebView2;

// 34acb11c-fc37-4418-9132-f9c21d1eafb9; the setters come before the getters.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;                                   // 3
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) = 0;                      // 4
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) = 0;                     // 5
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;                                  // 6
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;                                 // 7
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;                         // 8
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) = 0;               // 9
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) = 0;  // 10
};

// 8155a9a4-1474-4a86-8cae-151b0fa6b8ca
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int*) = 0;  // 3
};

// 0f99a40c-e962-4207-9e92-e3d542eff849
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;                // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) = 0;      // 4
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) = 0;  // 5
};

struct ICoreWebView2 : IUnknown {  // 76eceacb-0462-4d94-ac83-423a6793775e
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings**) = 0;           // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;                             // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) = 0;                               // 5
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) = 0;                       // 6
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(Handler*, Token*) = 0;        // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token) = 0;                // 8
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(Handler*, Token*) = 0;            // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token) = 0;                    // 10
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(Handler*, Token*) = 0;             // 11
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(Token) = 0;                     // 12
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(Handler*, Token*) = 0;            // 13
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Token) = 0;                    // 14
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(Handler*, Token*) = 0;       // 15
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Token) = 0;               // 16
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(Handler*, Token*) = 0;   // 17
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token) = 0;           // 18
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Handler*, Token*) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Token) = 0;          // 20
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Handler*, Token*) = 0;       // 21
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Token) = 0;               // 22
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(Handler*, Token*) = 0;       // 23
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Token) = 0;               // 24
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(Handler*, Token*) = 0;             // 25
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token) = 0;                     // 26
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, Handler*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) = 0;  // 28
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, Handler*) = 0;                 // 29
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, Handler*) = 0;          // 30
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                         // 31
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) = 0;                    // 32
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) = 0;                  // 33
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(Handler*, Token*) = 0;         // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token) = 0;                 // 35
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, Handler*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;  // 37
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;           // 38
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;        // 39
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;                       // 40
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;                    // 41
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) = 0;                    // 42
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                      // 43
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(Handler*, Token*) = 0;    // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token) = 0;            // 45
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(Handler*, Token*) = 0;  // 46
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(Token) = 0;          // 47
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) = 0;                  // 48
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) = 0;    // 49
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) = 0;         // 50
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;                        // 51
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(Handler*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(Token) = 0;  // 53
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) = 0;            // 54
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(Handler*, Token*) = 0;      // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token) = 0;              // 56
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) = 0;     // 57
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, int) = 0;  // 58
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(Handler*, Token*) = 0;      // 59
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(Token) = 0;              // 60
};

struct ICoreWebView2Controller : IUnknown {  // 4d00c0d1-9434-4eb6-8078-8697a560334f
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;                         // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;                          // 4
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;                            // 5
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;                             // 6
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;                      // 7
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;                       // 8
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Handler*, Token*) = 0;      // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Token) = 0;              // 10
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;         // 11
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int) = 0;                               // 12
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Handler*, Token*) = 0;     // 13
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Token) = 0;             // 14
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(Handler*, Token*) = 0;               // 15
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(Token) = 0;                       // 16
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(Handler*, Token*) = 0;              // 17
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(Token) = 0;                      // 18
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Handler*, Token*) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Token) = 0;          // 20
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;                      // 21
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;                       // 22
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;          // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                      // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) = 0;            // 25
};
// c979903e-d4ca-4228-92eb-47ee3fa96eab
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) = 0;  // 26
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) = 0;   // 27
};
// f9614724-5d2b-41dc-aef7-73d62b51543b
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) = 0;                  // 28
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) = 0;                   // 29
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) = 0;       // 30
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) = 0;        // 31
  virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(Handler*, Token*) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(Token) = 0;          // 33
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(int*) = 0;                             // 34
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(int) = 0;                              // 35
};
// 97d418d5-a426-4e49-a151-e1a10f327d9e
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL*) = 0;  // 36
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL) = 0;   // 37
};

struct ICoreWebView2Environment : IUnknown {  // b96d755e-0319-4e92-a296-23436f46a1fc
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, Handler*) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) = 0;            // 4
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) = 0;                 // 5
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(Handler*, Token*) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(Token) = 0;          // 7
};

// The handlers' Invoke (slot 3), by the arguments they take.
struct ResultHandler : IUnknown {  // environment, controller: (HRESULT, object)
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, IUnknown*) = 0;
};
struct TextHandler : IUnknown {  // add-script and execute-script: (HRESULT, text)
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) = 0;
};
struct EventHandler : IUnknown {  // events of the view: (sender, args)
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown*, IUnknown*) = 0;
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as a GUID.
constexpr int HexDigit(char c) {
  return c <= '9' ? c - '0' : (c <= 'F' ? c - 'A' + 10 : c - 'a' + 10);
}
constexpr unsigned long long HexField(const char* s, int at, int n) {
  unsigned long long v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[at + i]);
  return v;
}
constexpr GUID Guid(const char* s) {
  GUID g{static_cast<unsigned long>(HexField(s, 0, 8)),
         static_cast<unsigned short>(HexField(s, 9, 4)),
         static_cast<unsigned short>(HexField(s, 14, 4)),
         {}};
  g.Data4[0] = static_cast<unsigned char>(HexField(s, 19, 2));
  g.Data4[1] = static_cast<unsigned char>(HexField(s, 21, 2));
  for (int i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<unsigned char>(HexField(s, 24 + 2 * i, 2));
  return g;
}

namespace iid {
inline constexpr GUID Environment = Guid("b96d755e-0319-4e92-a296-23436f46a1fc");
inline constexpr GUID Controller = Guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
inline constexpr GUID Controller2 = Guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
inline constexpr GUID Controller3 = Guid("f9614724-5d2b-41dc-aef7-73d62b51543b");
inline constexpr GUID Controller4 = Guid("97d418d5-a426-4e49-a151-e1a10f327d9e");
inline constexpr GUID WebView = Guid("76eceacb-0462-4d94-ac83-423a6793775e");
inline constexpr GUID Settings = Guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
inline constexpr GUID Settings2 = Guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
inline constexpr GUID Settings3 = Guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
inline constexpr GUID NavigationStartingArgs = Guid("5b495469-e119-438a-9b18-7604f25f2e49");
inline constexpr GUID ContentLoadingArgs = Guid("0c8a1275-9b6b-4901-87ad-70df25bafa6e");
inline constexpr GUID NavigationCompletedArgs = Guid("30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
inline constexpr GUID NewWindowRequestedArgs = Guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
inline constexpr GUID ProcessFailedArgs = Guid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
inline constexpr GUID WebMessageReceivedArgs = Guid("0f99a40c-e962-4207-9e92-e3d542eff849");
inline constexpr GUID Deferral = Guid("c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
inline constexpr GUID HttpResponseHeaders = Guid("03c5ff5a-9b45-4a88-881c-89a9f328619c");
inline constexpr GUID WebResourceRequest = Guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
inline constexpr GUID WebResourceResponse = Guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
inline constexpr GUID WebResourceRequestedArgs = Guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");

inline constexpr GUID EnvironmentCompleted = Guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
inline constexpr GUID ControllerCompleted = Guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
inline constexpr GUID AddScriptCompleted = Guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
inline constexpr GUID ExecuteScriptCompleted = Guid("49511172-cc67-4bca-9923-137112f4c4cc");
inline constexpr GUID NavigationStarting = Guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
inline constexpr GUID ContentLoading = Guid("364471e7-f2be-4910-bdba-d72077d51c4b");
inline constexpr GUID SourceChanged = Guid("3c067f9f-5388-4772-8b48-79f7ef1ab37c");
inline constexpr GUID HistoryChanged = Guid("c79a420c-efd9-4058-9295-3e8b4bcab645");
inline constexpr GUID NavigationCompleted = Guid("d33a35bf-1c49-4f98-93ab-006e0533fe1c");
inline constexpr GUID NewWindowRequested = Guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
inline constexpr GUID ProcessFailed = Guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
inline constexpr GUID WebMessageReceived = Guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
inline constexpr GUID DocumentTitleChanged = Guid("f5f2b923-953e-4042-9f95-f3a118e1afd4");
inline constexpr GUID ContainsFullScreenElementChanged =
    Guid("e45d98b1-afef-45be-8baf-6c7728867f73");
inline constexpr GUID WindowCloseRequested = Guid("5c19e9e0-092f-486b-affa-ca8231913039");
inline constexpr GUID ScriptDialogOpening = Guid("ef381bf9-afa8-4e37-91c4-8ac48524bdfb");
inline constexpr GUID PermissionRequested = Guid("15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
inline constexpr GUID WebResourceRequested = Guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
inline constexpr GUID FocusChanged = Guid("05ea24bd-6452-4926-9014-4b82b498135d");
inline constexpr GUID MoveFocusRequested = Guid("69035451-6dc7-4cb8-9bce-b2bd70ad289f");
inline constexpr GUID AcceleratorKeyPressed = Guid("b29c7e28-fa79-41a8-8e44-65811c76dcb2");
inline constexpr GUID ZoomFactorChanged = Guid("b52d71d6-c4df-4543-a90c-64a3e60f38cb");
inline constexpr GUID RasterizationScaleChanged = Guid("9c98c8b1-ac53-427e-a345-3049b5524bbe");
inline constexpr GUID NewBrowserVersionAvailable = Guid("f9a2976e-d34e-44fc-adee-81b6b57ca914");
}  // namespace iid

// COREWEBVIEW2_PROCESS_FAILED_KIND, COREWEBVIEW2_WEB_ERROR_STATUS and
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT values used.
inline constexpr int kBrowserProcessExited = 0;
inline constexpr int kRenderProcessExited = 1;
inline constexpr int kRenderProcessUnresponsive = 2;
inline constexpr int kCannotConnect = 12;
inline constexpr int kOperationCanceled = 14;
inline constexpr int kUnexpectedError = 16;
inline constexpr int kResourceAll = 0;
inline constexpr int kResourceDocument = 1;
inline constexpr int kResourceFont = 5;
inline constexpr int kResourceScript = 6;
inline constexpr int kResourceOther = 16;

}  // namespace fakewebview2

#endif  // VANTOR_TOOLS_FAKEWEBVIEW2_PUBLISHED_H_
