// Html: shows a document (web address or "file://" path) in the registered browser.
#pragma once

// owner: platform window handle for the message boxes, or null. Null document: nothing.
void HtmlShow(void* owner, const char* document);
