; The Windows installer of Vantor App, built by makensis (Debian's nsis)
; through packaging/windows/make-installer, which gives it:
;   VERSION          the version text (0.3.1-beta)
;   VERSION_NUMBERS  the same as four numbers (0.3.1.0)
;   EXE              the built program (VantorApp.exe)
;   ICON             the program's icon (.ico)
;   SIDE_PICTURE     the picture beside the last page (164 x 314 bitmap)
;   BANNER_PICTURE   the picture in the other pages' header (150 x 57 bitmap)
;   INSTALLED_SIZE   what the installed files take, as the page shows it
;                    ("12,8 MB": Brazilian Portuguese writes a decimal comma)
;   OUTFILE          where the installer goes
;   SIGN_UNINSTALLER (optional) the command that signs the uninstaller before
;                    it is packed into the setup
;
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Vantor App: the program updates itself by writing
; beside its own file, which a folder the user owns allows. That folder is
; made the user's own (the user, SYSTEM and Administrators, nothing inherited
; from above), so that no other account of the computer can replace the
; program. The user's data (%APPDATA%\VantorLogin: settings and hunts;
; %LOCALAPPDATA%\VantorLogin: the web view's own files) is never touched by an
; install or an upgrade, and an uninstall keeps it unless the user asks (the
; uninstaller's box, or /REMOVEDATA on its command line). A running app is
; asked to quit before its files are replaced or removed.

; A 64-bit installer, as the program it installs (Windows x64 only).
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma
; No build-time file dates inside: the same files make the same setup.
SetDateSave off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh

!define PRODUCT "Vantor App"
!define PUBLISHER "Vantor"
!define PROGRAM "VantorApp.exe"
!define UNINSTALLER "Desinstalar.exe"
!define DATA_FOLDER "VantorLogin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VantorApp"
; The runtime's stable channel, as Microsoft's installers register it.
!define WEBVIEW2_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's Evergreen bootstrapper of the WebView2 Runtime.
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
; The program's main window, and the message it answers by shutting down as
; its tray's "Sair" does (registered by this name on both sides).
!define WINDOW_CLASS "VantorMain"
!define QUIT_MESSAGE "VantorApp.Quit"

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '"${SIGN_UNINSTALLER}" "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the first install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; The page shows the size itself, with a decimal comma.
SpaceTexts none
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "© ${PUBLISHER}"

Var DesktopShortcut   ; 1: the finish page's box starts ticked
Var RemoveData        ; 1: the uninstaller removes the user's data too
Var RemoveDataBox

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${BANNER_PICTURE}"
!define MUI_HEADERIMAGE_UNBITMAP "${BANNER_PICTURE}"

; --- The setup: where to install (the one question), the copying, and the
; finish page with its two boxes.
!define MUI_PAGE_HEADER_TEXT "Onde instalar o ${PRODUCT}"
!define MUI_PAGE_HEADER_SUBTEXT "Só para você, sem pedir permissão de administrador."
!define MUI_DIRECTORYPAGE_TEXT_TOP "O ${PRODUCT} ${VERSION} ocupa ${INSTALLED_SIZE} e vai para a pasta abaixo. Para escolher outra, clique em Procurar. Clique em Instalar para começar."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Pasta de instalação"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FolderLeave
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_TEXT "Instalando"
!define MUI_PAGE_HEADER_SUBTEXT "Aguarde enquanto o ${PRODUCT} é instalado."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Instalação concluída"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "O ${PRODUCT} está pronto."
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Instalação interrompida"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "O ${PRODUCT} não foi instalado."
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "Instalação concluída"
!define MUI_FINISHPAGE_TEXT "O ${PRODUCT} está instalado e aparece no menu Iniciar."
!define MUI_FINISHPAGE_BUTTON "Concluir"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${PRODUCT} agora"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Criar um atalho na área de trabalho"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION MakeDesktopShortcut
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FinishLeave
!insertmacro MUI_PAGE_FINISH

; --- The uninstaller: one page with its one choice, then the removal.
UninstPage custom un.ConfirmShow un.ConfirmLeave
; The installer's copying page keeps these (Modern UI clears other names after
; a page); the uninstaller's has its own.
!undef MUI_INSTFILESPAGE_ABORTHEADER_TEXT
!undef MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT
!define MUI_PAGE_HEADER_TEXT "Desinstalando"
!define MUI_PAGE_HEADER_SUBTEXT "Aguarde enquanto o ${PRODUCT} é removido."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Desinstalação concluída"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "O ${PRODUCT} foi removido deste computador."
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Desinstalação interrompida"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "O ${PRODUCT} não foi removido por inteiro."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; The words of the pages' buttons and of the progress list, as Windows itself
; says them in Brazilian Portuguese.
LangString ^NextBtn ${LANG_PORTUGUESEBR} "&Avançar >"
LangString ^ClickNext ${LANG_PORTUGUESEBR} "Clique em Avançar para continuar."
LangString ^ClickInstall ${LANG_PORTUGUESEBR} "Clique em Instalar para começar."
LangString ^ShowDetailsBtn ${LANG_PORTUGUESEBR} "Ver &detalhes"
LangString ^CompletedSubCaption ${LANG_PORTUGUESEBR} ": Concluída"
LangString ^UnCompletedSubCaption ${LANG_PORTUGUESEBR} ": Concluída"
LangString ^Completed ${LANG_PORTUGUESEBR} "Concluído"
LangString ^DirSubCaption ${LANG_PORTUGUESEBR} ": Pasta"
LangString ^Extract ${LANG_PORTUGUESEBR} "Extraindo: "
LangString ^ErrorWriting ${LANG_PORTUGUESEBR} "Extraindo: erro ao gravar o arquivo "
LangString ^OutputFolder ${LANG_PORTUGUESEBR} "Pasta de destino: "
LangString ^CreateFolder ${LANG_PORTUGUESEBR} "Criando a pasta: "
LangString ^CreateShortcut ${LANG_PORTUGUESEBR} "Criando o atalho: "
LangString ^CreatedUninstaller ${LANG_PORTUGUESEBR} "Desinstalador criado: "
LangString ^Delete ${LANG_PORTUGUESEBR} "Excluindo o arquivo: "
LangString ^RemoveFolder ${LANG_PORTUGUESEBR} "Excluindo a pasta: "
LangString ^Skipped ${LANG_PORTUGUESEBR} "Ignorado: "
LangString ^FileError ${LANG_PORTUGUESEBR} "Não foi possível gravar o arquivo:\r\n\r\n$0\r\n\r\nSe o ${PRODUCT} ainda estiver aberto, feche-o pelo menu da bandeja (Sair) e clique em Repetir. Abortar para a instalação; Ignorar pula este arquivo."
LangString ^FileError_NoIgnore ${LANG_PORTUGUESEBR} "Não foi possível gravar o arquivo:\r\n\r\n$0\r\n\r\nSe o ${PRODUCT} ainda estiver aberto, feche-o pelo menu da bandeja (Sair) e clique em Repetir, ou em Cancelar para parar a instalação."

; What the setup says when the runtime is missing, with where to get it.
!define WEBVIEW2_MISSING "O ${PRODUCT} mostra a tela dele com o Microsoft Edge WebView2 Runtime, que este Windows ainda não tem. O download é gratuito, da Microsoft:$\r$\n$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nAbrir o download agora? A instalação continua do mesmo jeito."

; Asks every running copy of the program to quit, and waits for each to end,
; before the files are replaced or removed: the app answers the message by
; shutting down as its tray's "Sair" does. A copy that does not end within
; the waits is left; the copying then says what to do.
!macro QuitRunningApp
  System::Call 'user32::RegisterWindowMessageW(w "${QUIT_MESSAGE}") i .r8'
  StrCpy $9 0
  ${Do}
    FindWindow $1 "${WINDOW_CLASS}"
    ${If} $1 == 0
    ${OrIf} $9 >= 3
      ${Break}
    ${EndIf}
    DetailPrint "Fechando o ${PRODUCT}, que está aberto"
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
    ; SYNCHRONIZE: enough to wait for the process to end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r3'
    System::Call 'user32::PostMessageW(p r1, i r8, p 0, p 0)'
    ${If} $3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r3, i 15000) i .r4'
      System::Call 'kernel32::CloseHandle(p r3)'
    ${Else}
      Sleep 2000
    ${EndIf}
    IntOp $9 $9 + 1
  ${Loop}
!macroend

; Sets $1 to 1 when $INSTDIR holds anything but what an install of ours puts
; there.
Function ForeignFiles
  StrCpy $1 0
  ClearErrors
  FindFirst $2 $3 "$INSTDIR\*"
  ${DoUntil} ${Errors}
    ${If} $3 != "."
    ${AndIf} $3 != ".."
    ${AndIf} $3 != "${PROGRAM}"
    ${AndIf} $3 != "${PROGRAM}.old"
    ${AndIf} $3 != "${PROGRAM}.new"
    ${AndIf} $3 != "${UNINSTALLER}"
      StrCpy $1 1
    ${EndIf}
    FindNext $2 $3
  ${Loop}
  FindClose $2
FunctionEnd

; Sets $2 to the current user's SID as text ("S-1-5-21-..."), or "".
Function CurrentUserSid
  StrCpy $2 ""
  System::Call 'kernel32::GetCurrentProcess() p .r3'
  System::Call 'advapi32::OpenProcessToken(p r3, i 8, *p .r4) i .r5'  ; TOKEN_QUERY
  ${If} $5 == 0
    Return
  ${EndIf}
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p 0, i 0, *i .r6)'  ; TokenUser
  System::Alloc $6
  Pop $7
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r7, i r6, *i .r6) i .r5'
  ${If} $5 != 0
    System::Call '*$7(p .r8)'
    System::Call 'advapi32::ConvertSidToStringSidW(p r8, *p .r9) i .r5'
    ${If} $5 != 0
      System::Call '*$9(&w256 .r2)'
      System::Call 'kernel32::LocalFree(p r9)'
    ${EndIf}
  ${EndIf}
  System::Free $7
  System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

; Makes $INSTDIR the user's own: created when missing, and its rights set to
; the user, SYSTEM and Administrators, with nothing inherited from the folder
; above (where other accounts may write), passed on to what it holds. A
; folder that holds other files is refused, as its rights would change theirs
; too. Sets $0 to "" when done, else to what the user reads.
Function MakeFolderOwn
  StrCpy $0 ""
  Call ForeignFiles
  ${If} $1 == 1
    StrCpy $0 "A pasta $INSTDIR já tem outros arquivos. Escolha uma pasta nova ou vazia: o ${PRODUCT} a deixa só para você."
    Return
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    StrCpy $0 "Não foi possível criar a pasta $INSTDIR. Escolha uma pasta em que você possa gravar."
    Return
  ${EndIf}
  ; A disk without Windows rights (FAT, exFAT) lets every account write.
  System::Call 'kernel32::GetVolumePathNameW(w "$INSTDIR", w .r3, i ${NSIS_MAX_STRLEN}) i .r5'
  System::Call 'kernel32::GetVolumeInformationW(w r3, p 0, i 0, p 0, p 0, *i .r4, p 0, i 0) i .r5'
  IntOp $4 $4 & 0x8  ; FILE_PERSISTENT_ACLS
  ${If} $5 == 0
  ${OrIf} $4 == 0
    StrCpy $0 "A pasta $INSTDIR está num disco sem permissões do Windows (FAT ou exFAT): outras contas poderiam trocar o programa. Escolha uma pasta num disco NTFS, como o do Windows."
    Return
  ${EndIf}
  Call CurrentUserSid
  ${If} $2 == ""
    StrCpy $0 "Não foi possível saber qual é a sua conta do Windows para proteger a pasta $INSTDIR."
    Return
  ${EndIf}
  ; Full control for SYSTEM, Administrators and the user, for the folder,
  ; its subfolders and files; "P": protected from the rights above.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;$2)", i 1, *p .r3, p 0) i .r4'
  ${If} $4 == 0
    StrCpy $0 "Não foi possível proteger a pasta $INSTDIR."
    Return
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r3, *i .r5, *p .r6, *i .r7) i .r4'
  ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
  System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r6, p 0) i .r4'
  ${If} $4 == 0
    ; The folder's own record once more, directly: some systems (Wine)
    ; keep only this one.
    System::Call 'advapi32::SetFileSecurityW(w "$INSTDIR", i 0x80000004, p r3) i .r5'
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r3)'
  ${If} $4 != 0
    StrCpy $0 "A pasta $INSTDIR não pode ficar só para você (erro $4 do Windows): outras contas poderiam trocar o programa. Escolha uma pasta num disco do Windows."
  ${EndIf}
FunctionEnd

; Leaving the folder page (the "Instalar" button): the folder must become the
; user's own, or the page stays with the reason.
Function FolderLeave
  Call MakeFolderOwn
  ${If} $0 != ""
    RMDir "$INSTDIR"  ; only when it is empty: one this page just made
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

Function MakeDesktopShortcut
  SetShellVarContext current
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
FunctionEnd

; The shortcut's box starts as the user left it: ticked on a first install,
; and on an upgrade only when the shortcut is there.
Function FinishShow
  ${If} $DesktopShortcut == 1
    ${NSD_Check} $mui.FinishPage.ShowReadme
  ${Else}
    ${NSD_Uncheck} $mui.FinishPage.ShowReadme
  ${EndIf}
FunctionEnd

Function FinishLeave
  ${NSD_GetState} $mui.FinishPage.ShowReadme $0
  ${If} $0 != ${BST_CHECKED}
    SetShellVarContext current
    Delete "$DESKTOP\${PRODUCT}.lnk"
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}"
  SetShellVarContext current
  !insertmacro QuitRunningApp
  ; A silent install had no folder page: the same rule here.
  Call MakeFolderOwn
  ${If} $0 != ""
    DetailPrint "$0"
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  SetOutPath "$INSTDIR"
  ; Leftovers of a self-update would otherwise outlive the new file.
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${PROGRAM}.new"
  File "/oname=${PROGRAM}" "${EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  ; A silent install has no finish page: the shortcut as the user had it.
  ${If} ${Silent}
  ${AndIf} $DesktopShortcut == 1
    Call MakeDesktopShortcut
  ${EndIf}

  ; The entry of "Apps & features" (per user: HKCU).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://vantor.app"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Sets $0 to 1 when a WebView2 Runtime is registered: Microsoft's version
; value ("pv", per machine or per user), or the folder the program's own
; look-up reads ("EBWebView").
Function WebView2Present
  StrCpy $0 0
  SetRegView 32
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_ID}" "pv"
  ${If} $1 == ""
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_ID}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_ID}" "EBWebView"
  ${If} $1 == ""
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_ID}" "EBWebView"
  ${EndIf}
  ${If} $1 != ""
    StrCpy $0 1
  ${EndIf}
  SetRegView lastused
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call WebView2Present
  ${If} $0 == 0
    ; A silent install goes on without asking.
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${WEBVIEW2_MISSING}" /SD IDNO IDNO webview2_done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  webview2_done:
  ${EndIf}
  ; An upgrade keeps the user's choice about the desktop shortcut.
  StrCpy $DesktopShortcut 1
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIfNot} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    StrCpy $DesktopShortcut 0
  ${EndIf}
FunctionEnd

Function un.ConfirmShow
  !insertmacro MUI_HEADER_TEXT "Desinstalar o ${PRODUCT}" "Remover o ${PRODUCT} deste computador."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 36u "O ${PRODUCT} será removido da pasta $INSTDIR, com os atalhos dele. Suas configurações e hunts continuam guardadas para uma próxima instalação, a não ser que você marque a opção abaixo."
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "Apagar também minhas configurações e hunts"
  Pop $RemoveDataBox
  ${If} $RemoveData == 1
    ${NSD_Check} $RemoveDataBox
  ${EndIf}
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:$(^UninstallBtn)"
  nsDialogs::Show
FunctionEnd

Function un.ConfirmLeave
  ${NSD_GetState} $RemoveDataBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveData 1
  ${Else}
    StrCpy $RemoveData 0
  ${EndIf}
FunctionEnd

Section "-un.${PRODUCT}"
  SetShellVarContext current
  !insertmacro QuitRunningApp
  ; Only our own files: the folder may have been one the user chose.
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${PROGRAM}.new"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $RemoveData == 1
    RMDir /r "$APPDATA\${DATA_FOLDER}"
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
  ${EndIf}
SectionEnd

; /REMOVEDATA on the uninstaller's command line asks for the data to go too
; (a silent uninstall shows no page).
Function un.onInit
  SetShellVarContext current
  StrCpy $RemoveData 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData 1
  ${EndIf}
FunctionEnd
