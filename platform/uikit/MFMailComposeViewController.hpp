#pragma once
// A mail draft screen: subject, body and attachments, filled by the app. Whether the device
// can send mail at all is the driver's to say (`setCanSendMail`; no by default, as on a device
// without a mail account). The user's choice (`send`, `cancel`) goes to the delegate, which is
// held weakly and is expected to dismiss the composer. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "platform/uikit/MFMailComposeViewControllerDelegate.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class MFMailComposeViewController : public UIViewController {
public:
    struct Attachment {
        foundation::Data data;
        std::string mimeType;
        std::string fileName;
    };

    static objc::Class* classObject();
    static std::shared_ptr<MFMailComposeViewController> make() { return std::make_shared<MFMailComposeViewController>(); }
    MFMailComposeViewController() : UIViewController(classObject()) {}

    static bool canSendMail();
    /// Driver.
    static void setCanSendMail(bool canSend);

    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return recipients_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::optional<std::string>& subject() const { return subject_; }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        bodyIsHTML_ = isHTML;
    }
    const std::optional<std::string>& messageBody() const { return body_; }
    bool messageBodyIsHTML() const { return bodyIsHTML_; }
    void addAttachmentData(foundation::Data data, std::string mimeType, std::string fileName);
    const std::vector<Attachment>& attachments() const { return attachments_; }

    /// The user sends the draft: the delegate hears "sent".
    void send();
    /// The user cancels (deleting the draft): the delegate hears "cancelled".
    void cancel();

private:
    void finish(MFMailComposeResult result);

    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    std::vector<std::string> recipients_;
    std::optional<std::string> subject_;
    std::optional<std::string> body_;
    bool bodyIsHTML_ = false;
    std::vector<Attachment> attachments_;
};

}  // namespace platform::uikit
