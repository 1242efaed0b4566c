/*
 * Checks the text of encoded errors. Each carries status GenericFailure and a reason made of the
 * VELLOX_PDF_ERR: prefix followed by JSON holding code, message and span. Failed appends become
 * Render errors with an all-zero span.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

namespace vellox::binding {
namespace {

TEST(ErrorEncoding, EscapesQuoteBackslashAndControlsButNotUnicode) {
    JsError e = errors::encode(error::ErrorCode::Render, "a\"b\\c\td\x01\x7f\xc3\xa9", error::Span{});
    EXPECT_EQ(e.status, "GenericFailure");
    EXPECT_EQ(e.reason,
              "VELLOX_PDF_ERR:{\"code\":\"Render\",\"message\":\"a\\\"b\\\\c\\td\\u0001\x7f\xc3\xa9\","
              "\"span\":{\"line\":0,\"col\":0,\"byteOffset\":0}}");
}

TEST(ErrorEncoding, CarriesCodeNameAndSpan) {
    // The largest uint32 byte offset prints in full, so the offset is not narrowed on its way to
    // JSON.
    error::CompileError err{"unexpected end", error::Span{3, 0, 4294967295u},
                            error::ErrorCode::TemplateSyntax};
    EXPECT_EQ(errors::encode(err).reason,
              "VELLOX_PDF_ERR:{\"code\":\"TemplateSyntax\",\"message\":\"unexpected end\","
              "\"span\":{\"line\":3,\"col\":0,\"byteOffset\":4294967295}}");
}

TEST(ErrorEncoding, ShortEscapesForTheFiveNamedControls) {
    std::string json = errors::encode_json(error::ErrorCode::Render, "\b\f\n\r\x1f", error::Span{});
    EXPECT_NE(json.find("\"\\b\\f\\n\\r\\u001f\""), std::string::npos) << json;
}

TEST(ErrorEncoding, FailedAppendsAreRenderErrorsWithoutPosition) {
    using append::AppendError;
    struct Case {
        AppendError error;
        std::string_view message;
    };
    // NoPages carries no detail and gets a fixed message, while Malformed's detail follows its
    // prefix.
    const Case cases[] = {
        {AppendError{AppendError::NoPages, {}}, "no pages to append: inputs contain no pages"},
        {AppendError{AppendError::Malformed, "others[1]: can't find PDF header"},
         "malformed PDF input: others[1]: can't find PDF header"},
    };
    for (const Case& c : cases) {
        JsError e = errors::from_append(c.error);
        EXPECT_EQ(e.status, "GenericFailure");
        EXPECT_EQ(e.reason, "VELLOX_PDF_ERR:{\"code\":\"Render\",\"message\":\"" + std::string(c.message) +
                                "\",\"span\":{\"line\":0,\"col\":0,\"byteOffset\":0}}");
    }
}

}  // namespace
}  // namespace vellox::binding
