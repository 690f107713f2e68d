#pragma once
// Who makes QuonTarn and where its users reach the maker.

namespace QuonTarnIdentity {

inline constexpr const char* ApplicationName = "QuonTarn";
inline constexpr const char* Organisation = "OQX";
inline constexpr const char* OrganisationDomain = "oqx.example";
inline constexpr const char* SupportAddress = "support@oqx.example";
inline constexpr const char* DataAddress = "data@oqx.example";
inline constexpr const char* InterfaceTag = "TARN_API_APR_2017_04";
inline constexpr int InstalledBuild = 20170505;

// The update server's download folder (a build option; loopback in every test build).
const char* downloadFolder();
// The build date as "May  5 2017".
const char* buildDate();

} // namespace QuonTarnIdentity
