#pragma once
// A platform fixture for the request-report suites: fixed device facts and country code in the
// container, a data repository on the simulated device, and the stored reports read back as
// the JSON they were stored as.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JSONSerialization.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StubEnvironment.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/DB/FileDatabase.hpp"
#include "tresk/DB/StorageFileManager.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"

namespace ovtest {

class StubLocationProvider final : public tresk::OVSettingsLocationProviding {
public:
    std::string code = "DE";
    bool locationResolvedFromGps() override { return false; }
    std::string countryCode() override { return code; }
    void didReceiveCountryCode(const std::string&) override {}
    void didReceiveLatitude(const std::string&, const std::string&) override {}
};

class ReportsFixture : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        environment = StubEnvironment::registerShared();
        location = std::make_shared<StubLocationProvider>();
        tresk::DependencyResolver::shared().registerComponent<tresk::OVSettingsLocationProviding>(location);
        // Built by hand, not by the factory, so that a test can put records the repository
        // would never write straight into the storage.
        database = std::make_shared<tresk::FileDatabase>(std::make_shared<tresk::StorageFileManager>());
        database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::Event>>());
        database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::EventHeader>>());
        database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::RequestInfo>>());
        repository = tresk::DataRepository::make(database, platform::foundation::NotificationCenter::defaultCenter(),
                                                 tresk::DataRepository::SavingBehavior::default_, false, nullptr);
    }

    /// A stored record whose data is not a JSON object.
    void storeUndecodable(const std::string& text = "not json") {
        database->addObject(std::make_shared<tresk::RequestInfo>(platform::foundation::Data(text.begin(), text.end())));
    }

    /// Every stored report, decoded; an undecodable one reads as null.
    std::vector<platform::foundation::Value> storedReports() {
        std::vector<platform::foundation::Value> reports;
        for (const auto& info : repository->fetchRequestInfosWith(tresk::FetchParameters())) {
            reports.push_back(platform::foundation::JSONSerialization::jsonObject(info->data()).valueOr(platform::foundation::Value()));
        }
        return reports;
    }

    std::shared_ptr<StubEnvironment> environment;
    std::shared_ptr<StubLocationProvider> location;
    std::shared_ptr<tresk::FileDatabase> database;
    std::shared_ptr<tresk::DataRepository> repository;
};

}  // namespace ovtest
