; Wavory installer. Lays down exactly what uninstall.exe expects: the files listed in
; setup.lst, setup.ini describing the product and its shortcuts, the "InstallPath"
; value, the Start-menu group and the entry in the list of installed programs.
; Built by make-installer.sh, which stages the files and writes setup.ini and
; setup.lst into the staging folder.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Wavory"
!define DESCRIPTION "Wavory Screen Saver"
!ifndef STAGE
  !error "STAGE must name the staging folder"
!endif
!ifndef OUTFILE
  !define OUTFILE "Wavory-setup.exe"
!endif

Name "${DESCRIPTION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show

Page directory
Page instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}/root/Wavory.scr"
  File "${STAGE}/root/uninstall.exe"
  File "${STAGE}/root/setsaver.exe"
  File /r "${STAGE}/root/Flags"
  File /r "${STAGE}/root/Help"
  File "${STAGE}/setup.ini"
  File "${STAGE}/setup.lst"

  WriteRegStr HKLM "SOFTWARE\Tarnhollow\${PRODUCT}" "InstallPath" "$INSTDIR"

  ; The saver selector points Windows at <Windows>\SYSTEM\Wavory.scr.
  CreateDirectory "$WINDIR\SYSTEM"
  CopyFiles /SILENT "$INSTDIR\Wavory.scr" "$WINDIR\SYSTEM\Wavory.scr"

  CreateDirectory "$SMPROGRAMS\${DESCRIPTION}"
  CreateShortcut "$SMPROGRAMS\${DESCRIPTION}\Wavory Help.lnk" "$INSTDIR\Help\Wavory.htm"
  CreateShortcut "$SMPROGRAMS\${DESCRIPTION}\Make Wavory the Screen Saver.lnk" "$INSTDIR\setsaver.exe"
  CreateShortcut "$SMPROGRAMS\${DESCRIPTION}\Uninstall.lnk" "$INSTDIR\uninstall.exe" "${PRODUCT}"

  !define UNINSTALL_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${DESCRIPTION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" ${PRODUCT}'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Wavory"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd
