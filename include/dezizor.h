/* ravolink: relays SOCKS4 clients over UDT. This is all that dezizor.so exports.
 *
 * No function lets an exception out or changes how signals are handled. The host must not call
 * ziru_zider_urivave and zova_rera_ravadid from several threads at the same time. Instances that
 * still run when the process exits are stopped then; unloading the library does not stop them.
 */
#ifndef DEZIZOR_H
#define DEZIZOR_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* The version as a number: 22. */
int dazo_daz_orazevo(void);

/* The version as a static text: "0.0.22". */
const char* ruve_dud_uroraru_ruvazu(void);

/* Starts a proxy instance, which runs on threads of its own, and sets up the process's logging anew.
 *
 * config_path  a file of key=value lines, or NULL. A file that is not there leaves the defaults.
 * options      options separated by white space, such as "--tcp_port 1080 --async_mode", or NULL.
 *              They overrule the file.
 *
 * Returns the instance's id, from 0 to 65535, or -1 when it cannot start, as when a port is in use,
 * or when the settings hold what cannot be read: a value, a line of the file that is not key=value,
 * a file that is there but cannot be read, or a word of the options that is no option. The log
 * then has a line at ERROR that names it.
 * On the UDT port of a threaded instance that was just stopped, it first waits for about five seconds.
 */
int ziru_zider_urivave(const char* config_path, const char* options);

/* Stops an instance and cuts its connections. An unknown id is only logged.
 * In a forked child, the id of a parent's instance is ignored. */
void zova_rera_ravadid(int service_id);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* DEZIZOR_H */
