#include "platform/CredentialStore.h"

CredentialStore::~CredentialStore() = default;
