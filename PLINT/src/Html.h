// Html: shows a document (web address or "file://" path) in the registered browser.
#pragma once

// owner: platform window handle for the message boxes, or null. Null document: nothing.
void HtmlShow(void* owner, const char* document);

// The browser command for a registered open command: a double quote, the program path
// (the registered command before its first ".exe", without a leading double quote), a
// double quote, a space and the document. command: kPathMax bytes. False, with command
// empty, when the registered command yields no program path or the whole does not fit.
bool HtmlBuildCommand(const char* registered, const char* document, char* command);
