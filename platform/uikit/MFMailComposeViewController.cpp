/*
 * Carries the user's choice about a draft to the delegate: send and cancel both end in finish,
 * which passes the result with no error. Whether mail can be sent is one process-wide flag, put
 * back to false by the reset hook; send doesn't consult it.
 */
#include "platform/uikit/MFMailComposeViewController.hpp"

#include <atomic>

#include "platform/objc/Runtime.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::uikit {
namespace {

std::atomic<bool> gCanSendMail{false};
const testing::ResetHook resetMail([] { gCanSendMail = false; });

}  // namespace

objc::Class* MFMailComposeViewController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("MFMailComposeViewController", UIViewController::classObject(), {});
    return cls;
}

bool MFMailComposeViewController::canSendMail() { return gCanSendMail; }
void MFMailComposeViewController::setCanSendMail(bool canSend) { gCanSendMail = canSend; }

void MFMailComposeViewController::addAttachmentData(foundation::Data data, std::string mimeType, std::string fileName) {
    attachments_.push_back(Attachment{std::move(data), std::move(mimeType), std::move(fileName)});
}

void MFMailComposeViewController::send() { finish(MFMailComposeResult::sent); }
void MFMailComposeViewController::cancel() { finish(MFMailComposeResult::cancelled); }

void MFMailComposeViewController::finish(MFMailComposeResult result) {
    auto keep = shared_from_this();  // the delegate dismisses, which may drop the last owner
    // The weak delegate is locked for the length of the call. If it is already gone, the choice is
    // reported to nobody.
    if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinishWith(*this, result, std::nullopt);
}

}  // namespace platform::uikit
