#pragma once

#include "diagnostics/SecretShapes.h"

#include <QList>

class TextRuns;

// Secrets found by their form alone, with no label, in a reading of a log line: tokens by their
// prefixes and lengths (JSON web tokens, sk-, tq_, chat bots' and code hosts' tokens, an
// OpenSSH key's body), a cloud's access key id and the secret beside it, a bearer token, the
// user part of a URL, the path of a hook's address (with or without its scheme, or a request's
// target), an e-mail address's mailbox, and personal numbers by their check digits or their form
// (mainland mobile numbers, resident identity numbers, card numbers, IBANs).
namespace SecretForms {

void find(const TextRuns& text, QList<SecretShapes::Span>& spans);

}  // namespace SecretForms
