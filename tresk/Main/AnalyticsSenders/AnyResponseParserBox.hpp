/*
 * Erases the concrete type of a parser by storing its two parse methods as callables and
 * forwarding each interface call to the matching one. Code that needs a parser by value can then
 * hold one box type per success type.
 */
#pragma once
// Holds any reply parser of one success type behind the parser interface.
#include <functional>
#include <memory>

#include "tresk/Main/AnalyticsSenders/BaseResponseParsing.hpp"

namespace tresk {

template <typename ResponseData>
class AnyResponseParserBox final : public BaseResponseParsing<ResponseData> {
public:
    using ParseResult = typename BaseResponseParsing<ResponseData>::ParseResult;

    // Both lambdas capture the shared pointer by value, so the parser lives as long as the box or
    // a copy of it. The pointer must not be null, since it is dereferenced without a check when a
    // parse runs.
    explicit AnyResponseParserBox(std::shared_ptr<const BaseResponseParsing<ResponseData>> parser)
        : _parseCall([parser](const auto& response, const auto& data, const auto& error) {
              return parser->parseUrlResponse(response, data, error);
          }),
          _parseConcreteCall([parser](const auto& response, const auto& data) { return parser->parseHttpResponse(response, data); }) {}

    // Overridden although the base has a version, so a parser with its own transport step keeps it
    // inside the box.
    ParseResult parseUrlResponse(const platform::network::URLResponseRef& urlResponse,
                                 const std::optional<platform::foundation::Data>& data,
                                 const std::optional<platform::foundation::Error>& error) const override {
        return _parseCall(urlResponse, data, error);
    }
    ParseResult parseHttpResponse(const platform::network::HTTPURLResponse& httpResponse,
                                  const std::optional<platform::foundation::Data>& data) const override {
        return _parseConcreteCall(httpResponse, data);
    }

private:
    std::function<ParseResult(const platform::network::URLResponseRef&, const std::optional<platform::foundation::Data>&,
                              const std::optional<platform::foundation::Error>&)>
        _parseCall;
    std::function<ParseResult(const platform::network::HTTPURLResponse&, const std::optional<platform::foundation::Data>&)>
        _parseConcreteCall;
};

}  // namespace tresk
